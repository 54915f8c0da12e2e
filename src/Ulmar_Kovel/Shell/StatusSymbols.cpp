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

Drawing drawingFor(std::string_view name) {
    if (name == "rectangle.topthird.inset.filled") return rectangleTopThirdInsetFilled;
    if (name == "square.grid.2x2") return squareGrid2x2;
    return nullptr;
}

} // namespace

QIcon statusSymbol(std::string_view name) {
    Drawing drawing = drawingFor(name);
    if (!drawing) return {};
    QColor colour = QGuiApplication::palette().color(QPalette::WindowText);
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
