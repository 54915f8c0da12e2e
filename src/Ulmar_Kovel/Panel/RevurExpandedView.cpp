/*
 * Provides the open panel's frame, which other code fills. It has a fixed width and a dark
 * palette, and a vertical stack holds a scroll area around the block column with the control row
 * beneath it. Blocks go into `blockColumn`, and controls go into `controlRow`. An event filter on
 * the column's widget calls `fitBody` on each layout request. `fitBody` sets the scroll area to
 * the column's height, capped at `maxBody`, and updates the geometry, so `sizeHint` reports the
 * new total height to whatever hosts the view. `shape` gives the black outline that `paintEvent`
 * fills.
 */
#include "Ulmar_Kovel/Panel/RevurExpandedView.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace ulmar {

RevurExpandedView::RevurExpandedView(double topInset, double maxBody, Actions actions,
                                     QWidget* parent)
    : QWidget(parent), topInset_(topInset), maxBody_(maxBody), actions_(std::move(actions)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(width);
    QPalette dark = palette();
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::Base, Qt::black);
    setPalette(dark);

    auto* stack = new QVBoxLayout(this);
    // The top margin adds the rounded `topInset`, so the first block starts below the revur the
    // panel hangs from.
    stack->setContentsMargins(sidePadding, topPadding + static_cast<int>(std::lround(topInset)),
                              sidePadding, bottomPadding);
    stack->setSpacing(10);

    body_ = new QWidget;
    body_->setAutoFillBackground(false);
    column_ = new QVBoxLayout(body_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(blockSpacing);
    column_->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    // Layout requests of the body reach this view's `eventFilter`, which is how added or resized
    // blocks resize the scroller.
    body_->installEventFilter(this);

    scroller_ = new QScrollArea;
    scroller_->setWidget(body_);
    // A resizable widget lets the body follow the viewport's width. Horizontal scrolling is off,
    // so only height overflow scrolls.
    scroller_->setWidgetResizable(true);
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller_->viewport()->setAutoFillBackground(false);
    scroller_->setAutoFillBackground(false);
    stack->addWidget(scroller_);

    controlRow_ = new QHBoxLayout;
    controlRow_->setSpacing(14);
    controlRow_->setContentsMargins(0, 2, 0, 0);
    stack->addLayout(controlRow_);
    // This runs at construction so that an empty column starts with a scroller of height 0.
    fitBody();
}

bool RevurExpandedView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == body_ && event->type() == QEvent::LayoutRequest) fitBody();
    // The event is only observed, never consumed, so the body still lays itself out.
    return QWidget::eventFilter(watched, event);
}

void RevurExpandedView::fitBody() {
    // The column takes its own height up to the cap; beyond it, it scrolls.
    int wanted = column_->sizeHint().height();
    // An empty column is forced to 0 whatever its layout's size hint reports.
    if (column_->count() == 0) wanted = 0;
    // The cap is `maxBody_` truncated to int. A column wanting 500 under a cap of 300 gets 300 and
    // scrolls; one wanting 120 gets 120 and does not.
    int height = std::min(wanted, static_cast<int>(maxBody_));
    // Returning when nothing changes stops `updateGeometry` from setting off another layout pass
    // in a loop.
    if (scroller_->height() == height && scroller_->minimumHeight() == height) return;
    scroller_->setFixedHeight(height);
    updateGeometry();
}

QSize RevurExpandedView::sizeHint() const {
    // The width is fixed and the height is whatever the stack's layout wants, scroller height
    // included.
    return {width, layout()->sizeHint().height()};
}

QPainterPath RevurExpandedView::shape() const {
    QRectF r = rect();
    // With a positive `topInset` the top radius is 0. The top quadratic curves then reduce to
    // points, and the top corners are square against the revur.
    double top = topInset_ > 0 ? 0 : cornerRadius;
    double bottom = cornerRadius;
    QPainterPath path;
    path.moveTo(r.left() + top, r.top());
    path.lineTo(r.right() - top, r.top());
    path.quadTo(r.topRight(), QPointF(r.right(), r.top() + top));
    path.lineTo(r.right(), r.bottom() - bottom);
    path.quadTo(r.bottomRight(), QPointF(r.right() - bottom, r.bottom()));
    path.lineTo(r.left() + bottom, r.bottom());
    path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - bottom));
    path.lineTo(r.left(), r.top() + top);
    path.quadTo(r.topLeft(), QPointF(r.left() + top, r.top()));
    return path;
}

void RevurExpandedView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape(), Qt::black);
}

} // namespace ulmar
