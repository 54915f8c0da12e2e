/*
 * Implements the shelf's image work with Qt: reading an image's size, resolution and whether its
 * format can be written back; drawing images one per page into a PDF; and writing a downscaled
 * copy. Each call reads its files anew and keeps no state between calls.
 */
#include "Ulmar_Kovel/Model/ShelfImages.h"

#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cmath>

namespace ulmar {

namespace {

QString qPath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

/// Qt gives images without a resolution its own default of 3780 dots per metre.
constexpr int qtDefaultDotsPerMeter = 3780;

} // namespace

ShelfImages& ShelfImages::shared() {
    static ShelfImages images;
    return images;
}

std::optional<Shelf::ImageWork::Info> ShelfImages::info(const std::filesystem::path& image) {
    QImageReader reader(qPath(image));
    if (!reader.canRead()) return std::nullopt;
    auto format = reader.format();
    QImage picture = reader.read();
    if (picture.isNull()) return std::nullopt;
    Info info;
    info.width = picture.width();
    info.height = picture.height();
    int dots = picture.dotsPerMeterX();
    // Qt's 3780 dots per metre is its default for files without a resolution, so it reads as 0
    // (unknown); 11811 dots per metre gives 11811 × 0.0254 ≈ 300 dpi.
    info.dpi = dots > 0 && dots != qtDefaultDotsPerMeter ? dots * 0.0254 : 0;
    info.writable = QImageWriter::supportedImageFormats().contains(format);
    return info;
}

std::optional<int> ShelfImages::writePDF(const std::filesystem::path& pdf,
                                         const std::vector<Page>& pages) {
    QPdfWriter writer(qPath(pdf));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // At 72 dpi one painter unit is one point, so a page of `width` × `height` points is filled
    // exactly by the rectangle drawn below.
    writer.setResolution(72);
    // The first page's size is set before `begin`, since beginning the painter opens that first
    // page.
    if (!pages.empty())
        writer.setPageSize(
            QPageSize(QSizeF(pages.front().width, pages.front().height), QPageSize::Point));
    QPainter painter;
    if (!painter.begin(&writer)) return std::nullopt;
    int drawn = 0;
    for (const auto& page : pages) {
        QImageReader reader(qPath(page.image));
        reader.setAutoTransform(true);
        QImage picture = reader.read();
        // Unreadable images are skipped without a page, so the returned count can be less than
        // `pages.size()`.
        if (picture.isNull()) continue;
        // Later pages get their own size before `newPage`, letting pages of mixed sizes share one
        // PDF.
        if (drawn > 0) {
            writer.setPageSize(QPageSize(QSizeF(page.width, page.height), QPageSize::Point));
            writer.newPage();
        }
        painter.drawImage(QRectF(0, 0, page.width, page.height), picture);
        ++drawn;
    }
    painter.end();
    return drawn;
}

bool ShelfImages::writeScaled(const std::filesystem::path& image, const std::filesystem::path& copy,
                              int maxSide, double quality) {
    QImageReader reader(qPath(image));
    reader.setAutoTransform(true);
    QImage picture = reader.read();
    if (picture.isNull() || maxSide <= 0) return false;
    // Fits inside a `maxSide` square keeping the aspect ratio: 4000 × 3000 with `maxSide` 1000
    // becomes 1000 × 750.
    QImage smaller =
        picture.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImageWriter writer(qPath(copy));
    // `quality` is a 0–1 fraction mapped to Qt's 0–100 scale, so 0.8 becomes 80; the output format
    // follows the copy's file suffix.
    writer.setQuality(static_cast<int>(std::lround(quality * 100)));
    return writer.write(smaller);
}

} // namespace ulmar
