/*
 * Tests Shelf's image actions through the shared ShelfImages service on pictures written to a
 * temporary folder. compressImages writes a smaller copy beside the original, named after the
 * target width and keeping the shape and file format. makePDF combines image files into one PDF
 * named after the first image, skips files that are not images, and gives the "nothing" error with
 * no file when no image is usable.
 */
#include "Ulmar_Kovel/Model/ShelfImages.h"

#include "Support/TempFolder.h"

#include <QImage>
#include <QImageReader>
#include <gtest/gtest.h>

using namespace ulmar;

namespace {

// Saves a solid-colour picture; a non-zero dotsPerMeter stores a resolution, and 11811 dots per
// meter is about 300 DPI.
std::filesystem::path picture(const test::TempFolder& folder, const char* name, int w, int h,
                              int dotsPerMeter = 0) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    if (dotsPerMeter) {
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
    }
    auto path = folder / name;
    EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
    return path;
}

} // namespace

// 4000×3000 scaled to width 1600 keeps the 4:3 shape, giving 1600×1200. A picture already 1600
// wide needs no copy and reports "nothing".
TEST(ShelfImages, SmallerCopyKeepsTheShapeAndTheFormat) {
    test::TempFolder w;
    picture(w, "shot.png", 4000, 3000);
    auto result = Shelf::compressImages((w / "shot.png").string(), 1600, ShelfImages::shared());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.file, w / "shot 1600.png");
    QImageReader copy(QString::fromStdString(result.file.string()));
    EXPECT_EQ(copy.size(), QSize(1600, 1200));
    EXPECT_EQ(copy.format(), "png");
    picture(w, "small.png", 1600, 900);
    EXPECT_EQ(Shelf::compressImages((w / "small.png").string(), 1600, ShelfImages::shared()).error,
              Shelf::ActionError::nothing());
}

// info reads the stored resolution; a picture saved without one reports 0 DPI. The text file is
// skipped, and a broken picture on its own makes no PDF at all.
TEST(ShelfImages, PDFOfTheImagesWithTheirResolution) {
    test::TempFolder w;
    auto scan = picture(w, "scan.png", 2480, 3508, 11811); // 300 DPI
    auto info = ShelfImages::shared().info(scan);
    ASSERT_TRUE(info);
    EXPECT_NEAR(info->dpi, 300, 0.1);
    EXPECT_EQ(ShelfImages::shared().info(picture(w, "plain.png", 10, 10))->dpi, 0);
    w.write("notes.txt", "text");
    auto result =
        Shelf::makePDF({scan.string(), (w / "notes.txt").string(), (w / "plain.png").string()},
                       ShelfImages::shared());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.file, w / "scan.pdf");
    EXPECT_EQ(test::readText(result.file).substr(0, 4), "%PDF");
    w.write("broken.png", "not an image");
    auto none = Shelf::makePDF({(w / "broken.png").string()}, ShelfImages::shared());
    EXPECT_EQ(none.error, Shelf::ActionError::nothing());
    EXPECT_FALSE(std::filesystem::exists(w / "broken.pdf"));
}
