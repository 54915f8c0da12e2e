/*
 * Tests QtImageWork, the Qt-backed image reader and writer that Shelf's compressImages and makePDF
 * are given. picture writes a solid PNG of a chosen size at 150 dpi, so info, scaling and PDF
 * making are checked on real files in a temporary folder.
 */
#include "Ulmar_Kovel/Model/QtImageWork.h"

#include "Support/TempFolder.h"

#include <QImage>
#include <QImageReader>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace ulmar {
namespace {

namespace fs = std::filesystem;

fs::path picture(const fs::path& path, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    image.setDotsPerMeterX(5906); // 150 dpi
    image.setDotsPerMeterY(5906);
    EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
    return path;
}

TEST(QtImageWork, ShrinksALargePictureAndLeavesASmallOneAlone) {
    test::TempFolder temp;
    auto large = picture(temp / "large.png", 3200, 1000);
    auto small = picture(temp / "small.png", 800, 600);
    QtImageWork work;

    auto info = work.info(large);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 3200);
    EXPECT_NEAR(info->dpi, 150, 0.1);
    EXPECT_TRUE(info->writable);

    auto made = Shelf::compressImages(large.string(), 1600, work);
    ASSERT_TRUE(made.ok()) << made.error->text;
    // The output sits beside the input, named with the target width. Scaling 3200 by 1000 down to
    // width 1600 keeps the ratio, giving 1600 by 500.
    EXPECT_EQ(made.file, temp / "large 1600.png");
    EXPECT_EQ(QImageReader(QString::fromStdString(made.file.string())).size(), QSize(1600, 500));
    // The picture is 800 wide, already under 1600, so nothing is made and the nothing error is
    // returned.
    EXPECT_EQ(Shelf::compressImages(small.string(), 1600, work).error,
              Shelf::ActionError::nothing());
}

TEST(QtImageWork, OnePdfPagePerReadablePicture) {
    test::TempFolder temp;
    auto a = picture(temp / "a.png", 300, 200);
    auto b = picture(temp / "b.png", 100, 400);
    auto broken = temp.write("c.png", "not a picture");
    QtImageWork work;
    // The unreadable c.png is skipped, and the PDF is named after the first input.
    auto made = Shelf::makePDF({a.string(), broken.string(), b.string()}, work);
    ASSERT_TRUE(made.ok()) << made.error->text;
    EXPECT_EQ(made.file, temp / "a.pdf");
    std::ifstream in(made.file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(bytes.starts_with("%PDF"));
    std::size_t pages = 0;
    // Counts page objects by their dictionary marker. Two readable pictures must give exactly two
    // pages.
    for (auto at = bytes.find("/Type /Page\n"); at != std::string::npos;
         at = bytes.find("/Type /Page\n", at + 1))
        ++pages;
    EXPECT_EQ(pages, 2u);
}

TEST(QtImageWork, APipeNamedLikeAPictureIsNotRead) {
    test::TempFolder temp;
    auto pipe = temp / "stuck.png";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    QtImageWork work;
    // A FIFO with no writer would block a reader, so both calls must return empty instead of
    // hanging.
    EXPECT_FALSE(work.info(pipe));
    EXPECT_FALSE(work.writeScaled(pipe, temp / "copy.png", 100, 0.85));
}

} // namespace
} // namespace ulmar
