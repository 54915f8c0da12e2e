/*
 * Paints the closed panel from two `EarItem`s that `ClosedPanel` computes out of the state getter
 * and the settings. A positive `gap` selects the ear form: a fixed width around the revur's gap,
 * square on top and rounded below. Zero or less selects a capsule that is as wide as its content
 * and fully rounded. `refresh` recomputes both ears and relayouts and repaints only when one
 * differs. `sizeHint`, `shape` and `paintEvent` all branch on the same `gap_` test, so the
 * measured and drawn layouts agree.
 */
#include "Ulmar_Kovel/Panel/RevurCollapsedView.h"

#include "Ulmar_Kovel/Panel/PanelPaint.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace ulmar {

namespace {

QFont labelFont() {
    return PanelPaint::font(ClosedPanel::fontSize, QFont::Medium);
}

// The two ear widths differ only in item spacing, and they must match the spacings passed to
// `drawRow` in `paintEvent`.
double leftWidth(const EarItem& item) {
    return PanelPaint::rowWidth(item.parts, labelFont(), ClosedPanel::symbolSize,
                                ClosedPanel::itemSpacing);
}

double rightWidth(const EarItem& item) {
    return PanelPaint::rowWidth(item.parts, labelFont(), ClosedPanel::symbolSize,
                                ClosedPanel::rightSpacing);
}

} // namespace

RevurCollapsedView::RevurCollapsedView(State state, const RevurSettings& settings, double gap,
                                       double height, QWidget* parent)
    : QWidget(parent), state_(std::move(state)), settings_(settings), gap_(gap), height_(height) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The ears are computed here as well, not only in `refresh`, so the first `sizeHint` and paint
    // already have content.
    left_ = ClosedPanel::leftEar(state_(), settings_);
    right_ = ClosedPanel::rightEar(state_(), settings_);
    setAccessibleName(QString::fromStdString(left_.text() + " " + right_.text()));
}

void RevurCollapsedView::refresh() {
    auto left = ClosedPanel::leftEar(state_(), settings_);
    auto right = ClosedPanel::rightEar(state_(), settings_);
    // `EarItem` equality short-circuits a refresh that changes nothing, which avoids a relayout
    // and repaint on every model tick.
    if (left == left_ && right == right_) return;
    left_ = std::move(left);
    right_ = std::move(right);
    setAccessibleName(QString::fromStdString(left_.text() + " " + right_.text()));
    // In the capsule form the size hint depends on the ears, so the owner must be told that the
    // geometry may have changed.
    updateGeometry();
    update();
}

QSize RevurCollapsedView::sizeHint() const {
    double width = 0;
    if (gap_ > 0) {
        width = ClosedPanel::earsWidth(gap_);
    } else {
        // The capsule hugs its content; the left ear is cut at 260.
        double leftEar = std::min(leftWidth(left_), ClosedPanel::stripLeftMax);
        double rightEar = rightWidth(right_);
        width = 2 * ClosedPanel::stripInset + leftEar + rightEar;
        if (leftEar > 0 && rightEar > 0) width += ClosedPanel::stripSpacing;
        // Holding the width at least at the height keeps the capsule's half-height corners meeting
        // in a circle when it has little or no content. An empty left ear also drops
        // `stripSpacing`, matching the skipped advance in `paintEvent`.
        width = std::max(width, height_); // never narrower than round
    }
    // Rounding up keeps the fractional text width from being clipped by the integer widget size.
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height_))};
}

QPainterPath RevurCollapsedView::shape() const {
    QRectF bounds = rect();
    QPainterPath path;
    if (gap_ <= 0) {
        path.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
        return path;
    }
    // Square on top, rounded below: the revur grown sideways.
    double r = ClosedPanel::earCornerRadius;
    path.moveTo(bounds.topLeft());
    path.lineTo(bounds.topRight());
    path.lineTo(bounds.right(), bounds.bottom() - r);
    // Each bottom corner is a quadratic curve whose control point is the square corner itself,
    // giving a rounding of radius `r`.
    path.quadTo(bounds.bottomRight(), QPointF(bounds.right() - r, bounds.bottom()));
    path.lineTo(bounds.left() + r, bounds.bottom());
    path.quadTo(bounds.bottomLeft(), QPointF(bounds.left(), bounds.bottom() - r));
    path.closeSubpath();
    return path;
}

void RevurCollapsedView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF bounds = rect();
    // The ears are opaque black and the capsule is 88% black.
    painter.fillPath(shape(), gap_ > 0 ? QColor(Qt::black) : QColor::fromRgbF(0, 0, 0, 0.88f));
    QFont font = labelFont();
    if (gap_ > 0) {
        double ear = ClosedPanel::earWidth;
        double inset = ClosedPanel::earInset;
        PanelPaint::drawRow(painter, QRectF(inset, 0, ear, height_), left_.parts, font,
                            ClosedPanel::symbolSize, ClosedPanel::itemSpacing);
        // The right ear is capped at the ear width and aligned to the trailing edge, so longer
        // content is cut on its leading side.
        double rightWidthNow = std::min(rightWidth(right_), ear);
        // The right ear keeps to its trailing edge.
        PanelPaint::drawRow(
            painter, QRectF(bounds.width() - inset - rightWidthNow, 0, rightWidthNow, height_),
            right_.parts, font, ClosedPanel::symbolSize, ClosedPanel::rightSpacing);
        return;
    }
    double x = ClosedPanel::stripInset;
    double leftEar = std::min(leftWidth(left_), ClosedPanel::stripLeftMax);
    PanelPaint::drawRow(painter, QRectF(x, 0, leftEar, height_), left_.parts, font,
                        ClosedPanel::symbolSize, ClosedPanel::itemSpacing);
    // The right ear starts right after the left one plus the spacing. With an empty left ear it
    // starts at the inset.
    if (leftEar > 0) x += leftEar + ClosedPanel::stripSpacing;
    PanelPaint::drawRow(painter, QRectF(x, 0, rightWidth(right_), height_), right_.parts, font,
                        ClosedPanel::symbolSize, ClosedPanel::rightSpacing);
}

} // namespace ulmar
