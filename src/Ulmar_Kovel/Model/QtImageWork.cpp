/*
 * Implements the shelf's image work with Qt. info, writePDF and writeScaled each read pictures
 * through readImage, so all see the image as displayed and skip non-regular files. shared() hands
 * out one instance built on first use.
 */
#include "Ulmar_Kovel/Model/QtImageWork.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>

namespace ulmar {

namespace {

QString qPath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

/// The image as shown: its orientation tag applied.
QImage readImage(const std::filesystem::path& path, QByteArray* format = nullptr) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return {};
    QImageReader reader(qPath(path));
    reader.setAutoTransform(true);
    // The format is taken so info can check whether the same format can be written back.
    if (format) *format = reader.format();
    return reader.read();
}

} // namespace

QtImageWork& QtImageWork::shared() {
    static QtImageWork work;
    return work;
}

std::optional<Shelf::ImageWork::Info> QtImageWork::info(const std::filesystem::path& image) {
    QByteArray format;
    QImage read = readImage(image, &format);
    if (read.isNull()) return std::nullopt;
    Info info;
    info.width = read.width();
    info.height = read.height();
    // Qt stores density per meter: 2835 dots per meter times 0.0254 gives about 72 dpi; unknown
    // density gives 0.
    info.dpi = read.dotsPerMeterX() > 0 ? read.dotsPerMeterX() * 0.0254 : 0;
    info.writable = QImageWriter::supportedImageFormats().contains(format.toLower());
    return info;
}

std::optional<int> QtImageWork::writePDF(const std::filesystem::path& pdf,
                                         const std::vector<Page>& pages) {
    QFile file(qPath(pdf));
    // NewOnly makes an existing file a failure, so nothing is overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return std::nullopt;
    QPdfWriter writer(&file);
    writer.setResolution(72); // one device pixel per point
    QPainter painter;
    int written = 0;
    for (const auto& page : pages) {
        QImage image = readImage(page.image);
        if (image.isNull()) continue;
        QPageLayout layout(QPageSize(QSizeF(page.width, page.height), QPageSize::Point),
                           QPageLayout::Portrait, QMarginsF());
        // The first layout must be set before painter.begin, which opens the first page; later
        // pages set their layout, then call newPage.
        if (written == 0) {
            writer.setPageLayout(layout);
            if (!painter.begin(&writer)) return std::nullopt;
        } else {
            writer.setPageLayout(layout);
            writer.newPage();
        }
        painter.drawImage(QRectF(0, 0, page.width, page.height), image);
        ++written;
    }
    // Unreadable pages are skipped; with none readable the painter never began and 0 is returned.
    if (painter.isActive()) painter.end();
    return written;
}

bool QtImageWork::writeScaled(const std::filesystem::path& image, const std::filesystem::path& copy,
                              int maxSide, double quality) {
    QImage read = readImage(image);
    if (read.isNull() || maxSide <= 0) return false;
    // Only shrinks: 4000x3000 with maxSide 1000 becomes 1000x750; quality 0.8 writes 80, and
    // values outside 0 to 1 are clamped.
    if (std::max(read.width(), read.height()) > maxSide)
        read = read.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImageWriter writer(qPath(copy));
    writer.setQuality(static_cast<int>(std::clamp(quality, 0.0, 1.0) * 100));
    return writer.write(read);
}

} // namespace ulmar
