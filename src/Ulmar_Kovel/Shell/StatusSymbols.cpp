#include "Ulmar_Kovel/Shell/StatusSymbols.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <functional>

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

void exclamationTriangleFill(QPainter& painter, const QColor& colour) {
    QPainterPath triangle;
    triangle.moveTo(8, 1.5);
    triangle.lineTo(15, 14.5);
    triangle.lineTo(1, 14.5);
    triangle.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(triangle);
    // The mark is cut out of the filled triangle.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.drawRoundedRect(QRectF(7.1, 5.5, 1.8, 5), 0.9, 0.9);
    painter.drawEllipse(QRectF(7.05, 11.4, 1.9, 1.9));
}

void checkmarkPath(QPainter& painter, const QColor& colour, double width) {
    QPainterPath tick;
    tick.moveTo(4.5, 8.4);
    tick.lineTo(7, 10.9);
    tick.lineTo(11.5, 5.4);
    painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);
}

void checkmarkCircleFill(QPainter& painter, const QColor& colour) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(1, 1, 14, 14));
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    checkmarkPath(painter, colour, 1.8);
}

void checkmarkCircle(QPainter& painter, const QColor& colour) {
    painter.setPen(QPen(colour, 1.3));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    checkmarkPath(painter, colour, 1.5);
}

void checkmark(QPainter& painter, const QColor& colour) {
    QPainterPath tick;
    tick.moveTo(2.5, 8.5);
    tick.lineTo(6.3, 12.3);
    tick.lineTo(13.5, 3.7);
    painter.setPen(QPen(colour, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(tick);
}

void puzzlepieceExtension(QPainter& painter, const QColor& colour) {
    // A square piece with a knob on top and one on the right.
    QPainterPath piece;
    piece.addRoundedRect(QRectF(2, 5, 9, 9), 1.2, 1.2);
    QPainterPath knobs;
    knobs.addEllipse(QRectF(4.6, 2, 3.8, 3.8));
    knobs.addEllipse(QRectF(10.2, 7.6, 3.8, 3.8));
    painter.setPen(QPen(colour, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(piece.united(knobs));
}

void circleFill(QPainter& painter, const QColor& colour) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(2, 2, 12, 12));
}

Drawing drawingFor(std::string_view name) {
    if (name == "rectangle.topthird.inset.filled") return rectangleTopThirdInsetFilled;
    if (name == "square.grid.2x2") return squareGrid2x2;
    if (name == "exclamationmark.triangle.fill") return exclamationTriangleFill;
    if (name == "checkmark.circle.fill") return checkmarkCircleFill;
    if (name == "checkmark.circle") return checkmarkCircle;
    if (name == "checkmark") return checkmark;
    if (name == "puzzlepiece.extension") return puzzlepieceExtension;
    if (name == "circle.fill") return circleFill;
    return nullptr;
}

} // namespace

QIcon statusSymbol(std::string_view name) {
    return statusSymbol(name, QGuiApplication::palette().color(QPalette::WindowText));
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
