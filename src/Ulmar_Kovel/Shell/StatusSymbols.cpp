#include "Ulmar_Kovel/Shell/StatusSymbols.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPalette>
#include <QPixmap>
#include <algorithm>
#include <functional>
#include <map>

namespace ulmar {

namespace {

using Drawing = std::function<void(QPainter&, const QColor&)>;

// Drawn on a 16-unit grid, scaled to each size.
void rectangleTopThirdInsetFilled(QPainter& painter, const QColor& colour) {
    painter.setPen(QPen(colour, 1.4));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2.2, 2.2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(3.5, 4.5, 9, 3.2), 1, 1);
}

void squareGrid2x2(QPainter& painter, const QColor& colour) {
    painter.setPen(QPen(colour, 1.4));
    painter.setBrush(Qt::NoBrush);
    for (double x : {2.0, 9.0})
        for (double y : {2.0, 9.0})
            painter.drawRoundedRect(QRectF(x, y, 5, 5), 1.2, 1.2);
}

// The panel's symbols, on the same grid.
void pen(QPainter& painter, const QColor& colour, double width = 1.4) {
    painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
}

void fill(QPainter& painter, const QColor& colour) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
}

// A filled shape with a mark cut out of it.
void cutOut(QPainter& painter, const QColor& colour, const QPainterPath& shape,
            const QPainterPath& mark) {
    fill(painter, colour);
    painter.drawPath(shape.subtracted(mark));
}

QPainterPath strokeOf(const QPainterPath& path, double width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path);
}

void infoCircle(QPainter& painter, const QColor& colour) {
    pen(painter, colour);
    painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    painter.drawLine(QPointF(8, 7.2), QPointF(8, 11.5));
    fill(painter, colour);
    painter.drawEllipse(QPointF(8, 4.8), 1, 1);
}

void arrowDownCircle(QPainter& painter, const QColor& colour) {
    pen(painter, colour);
    painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    painter.drawLine(QPointF(8, 4.5), QPointF(8, 11));
    painter.drawPolyline(QPolygonF({QPointF(5, 8.3), QPointF(8, 11.3), QPointF(11, 8.3)}));
}

void eyeFill(QPainter& painter, const QColor& colour) {
    QPainterPath eye;
    eye.moveTo(0.8, 8);
    eye.quadTo(8, -1.5, 15.2, 8);
    eye.quadTo(8, 17.5, 0.8, 8);
    QPainterPath pupil;
    pupil.addEllipse(QPointF(8, 8), 2.6, 2.6);
    cutOut(painter, colour, eye, pupil);
    fill(painter, colour);
    painter.drawEllipse(QPointF(8, 8), 1.3, 1.3);
}

void boltHorizontalFill(QPainter& painter, const QColor& colour) {
    fill(painter, colour);
    painter.drawPolygon(QPolygonF({QPointF(1, 9), QPointF(7, 3.5), QPointF(7.5, 7), QPointF(15, 7),
                                   QPointF(9, 12.5), QPointF(8.5, 9)}));
}

void checkmarkCircleFill(QPainter& painter, const QColor& colour) {
    QPainterPath disc;
    disc.addEllipse(QRectF(1, 1, 14, 14));
    QPainterPath tick;
    tick.moveTo(4.8, 8.3);
    tick.lineTo(7.1, 10.6);
    tick.lineTo(11.3, 5.6);
    cutOut(painter, colour, disc, strokeOf(tick, 1.8));
}

void desktopComputer(QPainter& painter, const QColor& colour) {
    pen(painter, colour);
    painter.drawRoundedRect(QRectF(1.5, 2, 13, 9), 1.5, 1.5);
    painter.drawLine(QPointF(8, 11), QPointF(8, 13.5));
    painter.drawLine(QPointF(5, 14), QPointF(11, 14));
}

QPainterPath markOfWarning(double top, double bottom, double dot) {
    QPainterPath bar;
    bar.moveTo(8, top);
    bar.lineTo(8, bottom);
    QPainterPath mark = strokeOf(bar, 1.8);
    mark.addEllipse(QPointF(8, dot), 1.1, 1.1);
    return mark;
}

void exclamationOctagonFill(QPainter& painter, const QColor& colour) {
    QPainterPath octagon;
    octagon.addPolygon(QPolygonF({QPointF(5.2, 1), QPointF(10.8, 1), QPointF(15, 5.2),
                                  QPointF(15, 10.8), QPointF(10.8, 15), QPointF(5.2, 15),
                                  QPointF(1, 10.8), QPointF(1, 5.2), QPointF(5.2, 1)}));
    cutOut(painter, colour, octagon, markOfWarning(4.5, 8.8, 11.6));
}

void exclamationTriangleFill(QPainter& painter, const QColor& colour) {
    QPainterPath triangle;
    triangle.addPolygon(
        QPolygonF({QPointF(8, 1.2), QPointF(15.3, 14.3), QPointF(0.7, 14.3), QPointF(8, 1.2)}));
    cutOut(painter, colour, triangle, markOfWarning(6, 9.6, 12));
}

void chevronForward(QPainter& painter, const QColor& colour) {
    pen(painter, colour, 1.8);
    painter.drawPolyline(QPolygonF({QPointF(5.5, 2.5), QPointF(11, 8), QPointF(5.5, 13.5)}));
}

void videoFill(QPainter& painter, const QColor& colour) {
    fill(painter, colour);
    painter.drawRoundedRect(QRectF(0.8, 4, 10, 8), 1.8, 1.8);
    painter.drawPolygon(
        QPolygonF({QPointF(11.5, 7), QPointF(15.2, 4.5), QPointF(15.2, 11.5), QPointF(11.5, 9)}));
}

void calendar(QPainter& painter, const QColor& colour) {
    pen(painter, colour);
    painter.drawRoundedRect(QRectF(1.5, 2.5, 13, 12), 2, 2);
    painter.drawLine(QPointF(1.5, 6), QPointF(14.5, 6));
    fill(painter, colour);
    for (double x : {4.5, 8.0, 11.5})
        for (double y : {8.7, 11.7})
            painter.drawEllipse(QPointF(x, y), 0.9, 0.9);
}

void handRaisedFill(QPainter& painter, const QColor& colour) {
    fill(painter, colour);
    // Four fingers, a thumb and the palm.
    for (double x : {4.0, 6.6, 9.2, 11.8})
        painter.drawRoundedRect(QRectF(x - 1.1, x == 6.6 || x == 9.2 ? 1 : 2, 2.2, 8), 1.1, 1.1);
    painter.drawRoundedRect(QRectF(2.9, 6, 10, 9), 3.5, 3.5);
    painter.save();
    painter.translate(3.3, 9.5);
    painter.rotate(-40);
    painter.drawRoundedRect(QRectF(-1.1, -4.5, 2.2, 5.5), 1.1, 1.1);
    painter.restore();
}

void timer(QPainter& painter, const QColor& colour) {
    pen(painter, colour);
    painter.drawEllipse(QRectF(1.8, 2.6, 12.4, 12.4));
    painter.drawLine(QPointF(8, 8.8), QPointF(10.6, 6.2));
    painter.drawLine(QPointF(6.3, 1), QPointF(9.7, 1));
}

void capslockFill(QPainter& painter, const QColor& colour) {
    fill(painter, colour);
    painter.drawPolygon(QPolygonF({QPointF(8, 1), QPointF(15, 8), QPointF(11, 8), QPointF(11, 11),
                                   QPointF(5, 11), QPointF(5, 8), QPointF(1, 8)}));
    painter.drawRect(QRectF(5, 12.5, 6, 2.3));
}

// The open panel's own symbols.
void arrowClockwise(QPainter& painter, const QColor& colour) {
    pen(painter, colour, 1.6);
    painter.drawArc(QRectF(2.5, 2.5, 11, 11), 100 * 16, 290 * 16);
    fill(painter, colour);
    painter.drawPolygon(QPolygonF({QPointF(8.6, 0.6), QPointF(11.8, 3.1), QPointF(8.4, 5.4)}));
}

void chevronDown(QPainter& painter, const QColor& colour) {
    pen(painter, colour, 1.8);
    painter.drawPolyline(QPolygonF({QPointF(2.5, 5.5), QPointF(8, 11), QPointF(13.5, 5.5)}));
}

void scissors(QPainter& painter, const QColor& colour) {
    pen(painter, colour, 1.4);
    painter.drawEllipse(QPointF(4, 12), 2.3, 2.3);
    painter.drawEllipse(QPointF(12, 12), 2.3, 2.3);
    painter.drawLine(QPointF(5.6, 10.3), QPointF(12.5, 1.5));
    painter.drawLine(QPointF(10.4, 10.3), QPointF(3.5, 1.5));
}

void cup(QPainter& painter, const QColor& colour, bool filled) {
    QPainterPath body;
    body.moveTo(2, 4.5);
    body.lineTo(11.5, 4.5);
    body.lineTo(10.8, 10);
    body.quadTo(10.4, 12, 8.5, 12);
    body.lineTo(5, 12);
    body.quadTo(3.1, 12, 2.7, 10);
    body.closeSubpath();
    pen(painter, colour, 1.3);
    if (filled) painter.setBrush(colour);
    painter.drawPath(body);
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(10, 5.5, 4.5, 4), -90 * 16, 180 * 16);
    painter.drawLine(QPointF(1, 14.2), QPointF(13, 14.2));
}

void cupAndSaucer(QPainter& painter, const QColor& colour) {
    cup(painter, colour, false);
}

void cupAndSaucerFill(QPainter& painter, const QColor& colour) {
    cup(painter, colour, true);
}

void puzzlepieceExtension(QPainter& painter, const QColor& colour) {
    pen(painter, colour, 1.3);
    QPainterPath piece;
    piece.addRoundedRect(QRectF(1.5, 4, 10.5, 10.5), 1.5, 1.5);
    piece.addEllipse(QPointF(6.75, 3), 2, 2);
    piece.addEllipse(QPointF(13, 9.25), 2, 2);
    painter.drawPath(piece.simplified());
}

Drawing drawingFor(std::string_view name) {
    if (name == "rectangle.topthird.inset.filled") return rectangleTopThirdInsetFilled;
    if (name == "square.grid.2x2") return squareGrid2x2;
    static const std::map<std::string_view, void (*)(QPainter&, const QColor&)> panel{
        {"info.circle", infoCircle},
        {"arrow.down.circle", arrowDownCircle},
        {"eye.fill", eyeFill},
        {"bolt.horizontal.fill", boltHorizontalFill},
        {"checkmark.circle.fill", checkmarkCircleFill},
        {"desktopcomputer", desktopComputer},
        {"exclamationmark.octagon.fill", exclamationOctagonFill},
        {"exclamationmark.triangle.fill", exclamationTriangleFill},
        {"chevron.forward", chevronForward},
        {"video.fill", videoFill},
        {"calendar", calendar},
        {"arrow.clockwise", arrowClockwise},
        {"chevron.down", chevronDown},
        {"scissors", scissors},
        {"cup.and.saucer", cupAndSaucer},
        {"cup.and.saucer.fill", cupAndSaucerFill},
        {"puzzlepiece.extension", puzzlepieceExtension},
        {"hand.raised.fill", handRaisedFill},
        {"timer", timer},
        {"capslock.fill", capslockFill},
    };
    if (auto found = panel.find(name); found != panel.end()) return found->second;
    return nullptr;
}

} // namespace

QIcon statusSymbol(std::string_view name) {
    return statusSymbol(name, QGuiApplication::palette().color(QPalette::WindowText));
}

bool paintStatusSymbol(QPainter& painter, const QRectF& box, std::string_view name,
                       const QColor& colour) {
    Drawing drawing = drawingFor(name);
    if (!drawing) return false;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    double side = std::min(box.width(), box.height());
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / 16.0, side / 16.0);
    drawing(painter, colour);
    painter.restore();
    return true;
}

QIcon statusSymbol(std::string_view name, const QColor& colour) {
    Drawing drawing = drawingFor(name);
    if (!drawing) return {};
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 16.0, size / 16.0);
        drawing(painter, colour);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace ulmar
