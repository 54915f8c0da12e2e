/*
 * Draws the program's status symbols with QPainter calls, one free function per symbol, each on a
 * 16-by-16 unit grid in a single colour. drawingFor maps a symbol name to its function, and both
 * public entry points start there. paintStatusSymbol scales the grid into a caller's box on a
 * caller's painter. statusSymbol renders the same function into transparent pixmaps of several
 * sizes and gathers them in a QIcon. Most drawings switch between the outline and solid helpers,
 * so each draw call uses whichever pen and brush was set last.
 */
#include "Ulmar_Kovel/Shell/StatusSymbols.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPalette>
#include <QPixmap>
#include <QPolygonF>
#include <algorithm>
#include <functional>

namespace ulmar {

namespace {

using Drawing = std::function<void(QPainter&, const QColor&)>;

// Drawn on a 16-unit grid, scaled to each size.
void rectangleTopThirdInsetFilled(QPainter& painter, const QColor& colour) {
    // The 1.4-wide pen frames the 13-by-11 box; the bar inside is 2 units in from its left, right
    // and top edges and, with no pen, is filled only.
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
    // Four 5-unit squares at 2 and 9 on each axis leave a 2-unit gap between them and a 2-unit
    // margin at the outer edges.
    for (double x : {2.0, 9.0})
        for (double y : {2.0, 9.0})
            painter.drawRoundedRect(QRectF(x, y, 5, 5), 1.2, 1.2);
}

// The blocks' symbols. Strokes use the pen set by `outline`; fills use the brush of `solid`.
void outline(QPainter& painter, const QColor& colour, double width = 1.4) {
    // Round caps and joins keep line ends and polyline corners smooth at small sizes; the brush is
    // cleared so closed shapes drawn next stay hollow.
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
}

// With no pen, shapes are filled only and a line drawn while this is set shows nothing, so
// drawings switch back to outline before any line.
void solid(QPainter& painter, const QColor& colour) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
}

// A polygon is closed back to its first point and filled with the current brush; polyline below
// leaves the shape open and never fills it.
void polygon(QPainter& painter, std::initializer_list<QPointF> points) {
    painter.drawPolygon(QPolygonF(QList<QPointF>(points)));
}

void polyline(QPainter& painter, std::initializer_list<QPointF> points) {
    painter.drawPolyline(QPolygonF(QList<QPointF>(points)));
}

void videoFill(QPainter& p, const QColor& c) {
    solid(p, c);
    // The body is a 10-by-8 rounded rectangle; the triangle to its right, from x 11.5 to 15, is
    // the lens.
    p.drawRoundedRect(QRectF(1, 4, 10, 8), 2, 2);
    polygon(p, {{11.5, 8}, {15, 5}, {15, 11}});
}

void calendar(QPainter& p, const QColor& c) {
    outline(p, c);
    p.drawRoundedRect(QRectF(2, 3, 12, 11), 2, 2);
    // The header band is filled inside the frame's top, half a unit in from its edges.
    solid(p, c);
    p.drawRect(QRectF(2.5, 3.5, 11, 3));
    // The pen must be set again here because solid removed it, and without it the two rings would
    // not appear.
    outline(p, c);
    p.drawLine(QPointF(5, 1.5), QPointF(5, 4));
    p.drawLine(QPointF(11, 1.5), QPointF(11, 4));
}

void chevronForward(QPainter& p, const QColor& c) {
    outline(p, c, 2);
    // A 2-unit stroke, wider than the default 1.4, so a lone chevron still reads at 16 pixels.
    polyline(p, {{6, 3}, {11, 8}, {6, 13}});
}

void chevronUpDown(QPainter& p, const QColor& c) {
    outline(p, c, 1.8);
    polyline(p, {{4, 6}, {8, 2.5}, {12, 6}});
    polyline(p, {{4, 10}, {8, 13.5}, {12, 10}});
}

void timer(QPainter& p, const QColor& c) {
    outline(p, c);
    p.drawEllipse(QPointF(8, 9), 6, 6);
    p.drawLine(QPointF(8, 9), QPointF(8, 5.5));
    // The dial sits lower, at y 9, to leave room for the short button line at y 1.5 above it.
    p.drawLine(QPointF(6.5, 1.5), QPointF(9.5, 1.5));
}

void clock(QPainter& p, const QColor& c) {
    outline(p, c);
    p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
    polyline(p, {{8, 4}, {8, 8}, {11, 10}});
}

void micFill(QPainter& p, const QColor& c) {
    solid(p, c);
    p.drawRoundedRect(QRectF(5.5, 1, 5, 9), 2.5, 2.5);
    outline(p, c);
    // Arc angles are in sixteenths of a degree, counterclockwise from 3 o'clock: starting at 180
    // and sweeping 180 runs from the left through the bottom to the right, a U under the capsule.
    p.drawArc(QRectF(3.5, 4, 9, 8.5), 180 * 16, 180 * 16);
    p.drawLine(QPointF(8, 12.5), QPointF(8, 15));
}

void micSlashFill(QPainter& p, const QColor& c) {
    // The slash is drawn over the whole microphone, corner to corner, with a slightly wider pen
    // than the arc.
    micFill(p, c);
    outline(p, c, 1.6);
    p.drawLine(QPointF(2, 2), QPointF(14, 14));
}

void capsLockFill(QPainter& p, const QColor& c) {
    solid(p, c);
    // One polygon forms the arrow: the tip at the top, wings out to x 1.5 and 14.5 at y 8, and a
    // stem from x 5 to 11 down to y 11; the bar below is separate.
    polygon(p, {{8, 1.5}, {14.5, 8}, {11, 8}, {11, 11}, {5, 11}, {5, 8}, {1.5, 8}});
    p.drawRect(QRectF(5, 12.5, 6, 2));
}

void keyboard(QPainter& p, const QColor& c) {
    outline(p, c, 1.2);
    p.drawRoundedRect(QRectF(1, 3.5, 14, 9), 1.5, 1.5);
    solid(p, c);
    // Eight key squares, four columns by two rows, each 1.4 units wide and centred on its grid
    // point; the wider bar drawn after them is the space bar.
    for (double x : {3.5, 6.5, 9.5, 12.5})
        for (double y : {5.5, 8.0})
            p.drawRect(QRectF(x - 0.7, y - 0.7, 1.4, 1.4));
    p.drawRect(QRectF(5, 10, 6, 1.2));
}

void speakerWave(QPainter& p, const QColor& c) {
    solid(p, c);
    polygon(p, {{1, 6}, {4, 6}, {8, 2.5}, {8, 13.5}, {4, 10}, {1, 10}});
    outline(p, c, 1.2);
    // Both arcs span from -60 to +60 degrees, the right-hand part of each circle, with the inner
    // one 6 units wide and the outer one 10 by 11.
    p.drawArc(QRectF(6, 5, 6, 6), -60 * 16, 120 * 16);
    p.drawArc(QRectF(5, 2.5, 10, 11), -60 * 16, 120 * 16);
}

void musicNote(QPainter& p, const QColor& c) {
    solid(p, c);
    p.drawEllipse(QPointF(5, 12.5), 2.8, 2.2);
    outline(p, c, 1.4);
    polyline(p, {{7.6, 12.5}, {7.6, 2}, {12.5, 4}});
}

void pauseFill(QPainter& p, const QColor& c) {
    solid(p, c);
    p.drawRoundedRect(QRectF(3.5, 2, 3, 12), 0.8, 0.8);
    p.drawRoundedRect(QRectF(9.5, 2, 3, 12), 0.8, 0.8);
}

void playFill(QPainter& p, const QColor& c) {
    solid(p, c);
    polygon(p, {{4, 2}, {14, 8}, {4, 14}});
}

void forwardFill(QPainter& p, const QColor& c) {
    solid(p, c);
    polygon(p, {{1, 3.5}, {8, 8}, {1, 12.5}});
    // The two triangles meet at x 8, where the first one's tip touches the second one's base.
    polygon(p, {{8, 3.5}, {15, 8}, {8, 12.5}});
}

void hourglass(QPainter& p, const QColor& c) {
    outline(p, c, 1.3);
    polygon(p, {{3.5, 1.5}, {12.5, 1.5}, {8, 8}});
    polygon(p, {{8, 8}, {12.5, 14.5}, {3.5, 14.5}});
}

void squareStack(QPainter& p, const QColor& c) {
    outline(p, c, 1.2);
    // The top face is a closed diamond; each open polyline under it repeats the diamond's lower
    // edge 3.5 units further down.
    polygon(p, {{8, 1.5}, {14, 4.5}, {8, 7.5}, {2, 4.5}});
    polyline(p, {{2, 8}, {8, 11}, {14, 8}});
    polyline(p, {{2, 11.5}, {8, 14.5}, {14, 11.5}});
}

void checkmark(QPainter& p, const QColor& c) {
    outline(p, c, 2);
    polyline(p, {{3, 8.5}, {6.5, 12}, {13, 4}});
}

void shippingBox(QPainter& p, const QColor& c) {
    outline(p, c, 1.2);
    // A hexagon outline, with the two top edges meeting at (8, 7.5) and a line from there to the
    // bottom corner, gives the box its three visible faces.
    polygon(p, {{8, 1.5}, {14.5, 4.5}, {14.5, 11.5}, {8, 14.5}, {1.5, 11.5}, {1.5, 4.5}});
    polyline(p, {{1.5, 4.5}, {8, 7.5}, {14.5, 4.5}});
    p.drawLine(QPointF(8, 7.5), QPointF(8, 14.5));
}

void iphone(QPainter& p, const QColor& c) {
    outline(p, c, 1.2);
    p.drawRoundedRect(QRectF(4, 1, 8, 14), 2, 2);
    p.drawLine(QPointF(7, 3), QPointF(9, 3));
}

void threeConnected(QPainter& p, const QColor& c) {
    // The triangle's edges use a 1-unit dotted pen set directly, because outline only makes solid
    // lines.
    QPen dotted(c, 1, Qt::DotLine);
    p.setPen(dotted);
    p.setBrush(Qt::NoBrush);
    polygon(p, {{8, 3}, {13, 12}, {3, 12}});
    solid(p, c);
    // Filled dots of radius 2 sit on the triangle's three corners, over the dotted line ends.
    for (QPointF point : {QPointF(8, 3), QPointF(13, 12), QPointF(3, 12)})
        p.drawEllipse(point, 2, 2);
}

void network(QPainter& p, const QColor& c) {
    outline(p, c, 1.1);
    p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
    // The narrower ellipse, with radii 3 across and 6.5 tall, is the meridian; the three
    // horizontal lines make the equator and two latitudes.
    p.drawEllipse(QPointF(8, 8), 3, 6.5);
    p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
    p.drawLine(QPointF(2.5, 4.5), QPointF(13.5, 4.5));
    p.drawLine(QPointF(2.5, 11.5), QPointF(13.5, 11.5));
}

void desktopComputer(QPainter& p, const QColor& c) {
    outline(p, c, 1.2);
    p.drawRoundedRect(QRectF(1, 2, 14, 9.5), 1.2, 1.2);
    p.drawLine(QPointF(8, 11.5), QPointF(8, 14));
    p.drawLine(QPointF(5, 14.5), QPointF(11, 14.5));
}

// The triangle is filled first; the mark is then drawn in Clear mode, which leaves the covered
// pixels fully transparent instead of coloured. The mode is still set when the function returns;
// paintStatusSymbol drops it through restore, and statusSymbol by ending each pixmap's painter.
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

// The width is a parameter so the filled circle can erase a heavier 1.8 tick while the outlined
// circle strokes a 1.5 one.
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
    // Clear mode is set before the tick is stroked, so the tick is erased out of the disc and the
    // colour handed to checkmarkPath has no visible effect.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    checkmarkPath(painter, colour, 1.8);
}

void checkmarkCircle(QPainter& painter, const QColor& colour) {
    painter.setPen(QPen(colour, 1.3));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    checkmarkPath(painter, colour, 1.5);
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
    // united merges the square and both knobs into one outline, so the parts of the knob circles
    // that lie inside the square are not stroked.
    painter.drawPath(piece.united(knobs));
}

void circleFill(QPainter& painter, const QColor& colour) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(2, 2, 12, 12));
}

// Shapes with a mark cut out of them (the panel's notice symbols).
// A filled shape with a mark cut out of it.
void cutOut(QPainter& painter, const QColor& colour, const QPainterPath& shape,
            const QPainterPath& mark) {
    // Here the hole comes from the geometry: only the shape minus the mark is filled, so nothing
    // already under the symbol is erased.
    solid(painter, colour);
    painter.drawPath(shape.subtracted(mark));
}

QPainterPath strokeOf(const QPainterPath& path, double width) {
    // A bare line has no area, so subtracting it would cut nothing; the stroker turns it into the
    // filled outline of a round-ended line of the given width.
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path);
}

void infoCircle(QPainter& painter, const QColor& colour) {
    outline(painter, colour);
    painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    // The stem starts at y 7.2, below the dot of radius 1 at y 4.8, leaving a gap between them.
    painter.drawLine(QPointF(8, 7.2), QPointF(8, 11.5));
    solid(painter, colour);
    painter.drawEllipse(QPointF(8, 4.8), 1, 1);
}

void arrowDownCircle(QPainter& painter, const QColor& colour) {
    outline(painter, colour);
    painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    painter.drawLine(QPointF(8, 4.5), QPointF(8, 11));
    // The arrowhead's point at y 11.3 lies just past the shaft's end at 11, so the two round caps
    // merge.
    painter.drawPolyline(QPolygonF({QPointF(5, 8.3), QPointF(8, 11.3), QPointF(11, 8.3)}));
}

void eyeFill(QPainter& painter, const QColor& colour) {
    QPainterPath eye;
    eye.moveTo(0.8, 8);
    // Two quadratic curves between the corners at x 0.8 and 15.2, one bulging up through (8, -1.5)
    // and one down through (8, 17.5), make the almond outline.
    eye.quadTo(8, -1.5, 15.2, 8);
    eye.quadTo(8, 17.5, 0.8, 8);
    QPainterPath pupil;
    pupil.addEllipse(QPointF(8, 8), 2.6, 2.6);
    // Cutting a hole of radius 2.6 and then filling a dot of radius 1.3 leaves a transparent ring
    // 1.3 units wide around the pupil.
    cutOut(painter, colour, eye, pupil);
    solid(painter, colour);
    painter.drawEllipse(QPointF(8, 8), 1.3, 1.3);
}

void boltHorizontalFill(QPainter& painter, const QColor& colour) {
    solid(painter, colour);
    painter.drawPolygon(QPolygonF({QPointF(1, 9), QPointF(7, 3.5), QPointF(7.5, 7), QPointF(15, 7),
                                   QPointF(9, 12.5), QPointF(8.5, 9)}));
}

QPainterPath markOfWarning(double top, double bottom, double dot) {
    // The mark is a vertical bar at x 8 from top to bottom, stroked 1.8 wide, plus a dot of radius
    // 1.1 at y dot; for the octagon that is a bar from 4.5 to 8.8 and a dot at 11.6.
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
    // The polygon repeats its first point at the end, so the eight-sided outline is closed.
    cutOut(painter, colour, octagon, markOfWarning(4.5, 8.8, 11.6));
}

// The middle fingers, at x 6.6 and 9.2, start at y 1 and the outer two at y 2; the exact == tests
// hold because x takes the very literals listed in the loop.
void handRaisedFill(QPainter& painter, const QColor& colour) {
    solid(painter, colour);
    // Four fingers, a thumb and the palm.
    for (double x : {4.0, 6.6, 9.2, 11.8})
        painter.drawRoundedRect(QRectF(x - 1.1, x == 6.6 || x == 9.2 ? 1 : 2, 2.2, 8), 1.1, 1.1);
    painter.drawRoundedRect(QRectF(2.9, 6, 10, 9), 3.5, 3.5);
    painter.save();
    // The thumb is drawn in a frame moved to (3.3, 9.5) and turned -40 degrees, which tilts its
    // tip to the left; restore keeps that turn from reaching anything drawn later.
    painter.translate(3.3, 9.5);
    painter.rotate(-40);
    painter.drawRoundedRect(QRectF(-1.1, -4.5, 2.2, 5.5), 1.1, 1.1);
    painter.restore();
}

// The open panel's own symbols.
void arrowClockwise(QPainter& painter, const QColor& colour) {
    outline(painter, colour, 1.6);
    // Starting at 100 degrees and sweeping 290 counterclockwise ends at 30 degrees, leaving a gap
    // at the upper right; the arrowhead sits at the arc's top end and points into that gap.
    painter.drawArc(QRectF(2.5, 2.5, 11, 11), 100 * 16, 290 * 16);
    solid(painter, colour);
    painter.drawPolygon(QPolygonF({QPointF(8.6, 0.6), QPointF(11.8, 3.1), QPointF(8.4, 5.4)}));
}

void chevronDown(QPainter& painter, const QColor& colour) {
    outline(painter, colour, 1.8);
    painter.drawPolyline(QPolygonF({QPointF(2.5, 5.5), QPointF(8, 11), QPointF(13.5, 5.5)}));
}

void scissors(QPainter& painter, const QColor& colour) {
    outline(painter, colour, 1.4);
    painter.drawEllipse(QPointF(4, 12), 2.3, 2.3);
    painter.drawEllipse(QPointF(12, 12), 2.3, 2.3);
    painter.drawLine(QPointF(5.6, 10.3), QPointF(12.5, 1.5));
    painter.drawLine(QPointF(10.4, 10.3), QPointF(3.5, 1.5));
}

void cup(QPainter& painter, const QColor& colour, bool filled) {
    // The body has a flat rim at y 4.5 and sides narrowing to a rounded bottom at y 12.
    QPainterPath body;
    body.moveTo(2, 4.5);
    body.lineTo(11.5, 4.5);
    body.lineTo(10.8, 10);
    body.quadTo(10.4, 12, 8.5, 12);
    body.lineTo(5, 12);
    body.quadTo(3.1, 12, 2.7, 10);
    body.closeSubpath();
    outline(painter, colour, 1.3);
    // Only the filled variant sets a brush, and it is cleared straight after, so the handle and
    // saucer line are never filled.
    if (filled) painter.setBrush(colour);
    painter.drawPath(body);
    painter.setBrush(Qt::NoBrush);
    // Starting at -90 and sweeping 180 runs from the bottom through the right side to the top,
    // which makes the handle.
    painter.drawArc(QRectF(10, 5.5, 4.5, 4), -90 * 16, 180 * 16);
    painter.drawLine(QPointF(1, 14.2), QPointF(13, 14.2));
}

void cupAndSaucer(QPainter& painter, const QColor& colour) {
    cup(painter, colour, false);
}

void cupAndSaucerFill(QPainter& painter, const QColor& colour) {
    cup(painter, colour, true);
}

// Names match exactly and case-sensitively; an unlisted name yields an empty function, which both
// callers test before drawing.
Drawing drawingFor(std::string_view name) {
    // The open panel's blocks.
    if (name == "video.fill") return videoFill;
    if (name == "calendar") return calendar;
    if (name == "chevron.forward") return chevronForward;
    if (name == "chevron.up.chevron.down") return chevronUpDown;
    if (name == "timer") return timer;
    if (name == "clock") return clock;
    if (name == "mic.fill") return micFill;
    if (name == "mic.slash.fill") return micSlashFill;
    if (name == "capslock.fill") return capsLockFill;
    if (name == "keyboard") return keyboard;
    if (name == "speaker.wave.2.fill") return speakerWave;
    if (name == "music.note") return musicNote;
    if (name == "pause.fill") return pauseFill;
    if (name == "play.fill") return playFill;
    if (name == "forward.fill") return forwardFill;
    if (name == "hourglass") return hourglass;
    if (name == "square.stack.3d.up") return squareStack;
    if (name == "checkmark") return checkmark;
    if (name == "shippingbox") return shippingBox;
    if (name == "iphone") return iphone;
    if (name == "point.3.connected.trianglepath.dotted") return threeConnected;
    if (name == "network") return network;
    if (name == "desktopcomputer") return desktopComputer;

    if (name == "rectangle.topthird.inset.filled") return rectangleTopThirdInsetFilled;
    if (name == "square.grid.2x2") return squareGrid2x2;
    if (name == "exclamationmark.triangle.fill") return exclamationTriangleFill;
    if (name == "checkmark.circle.fill") return checkmarkCircleFill;
    if (name == "checkmark.circle") return checkmarkCircle;
    if (name == "puzzlepiece.extension") return puzzlepieceExtension;
    if (name == "circle.fill") return circleFill;
    if (name == "info.circle") return infoCircle;
    if (name == "arrow.down.circle") return arrowDownCircle;
    if (name == "eye.fill") return eyeFill;
    if (name == "bolt.horizontal.fill") return boltHorizontalFill;
    if (name == "exclamationmark.octagon.fill") return exclamationOctagonFill;
    if (name == "hand.raised.fill") return handRaisedFill;
    if (name == "arrow.clockwise") return arrowClockwise;
    if (name == "chevron.down") return chevronDown;
    if (name == "scissors") return scissors;
    if (name == "cup.and.saucer") return cupAndSaucer;
    if (name == "cup.and.saucer.fill") return cupAndSaucerFill;
    return nullptr;
}

} // namespace

QIcon statusSymbol(std::string_view name) {
    // The colour is read from the application palette at each call, so icons made after a palette
    // change use the new colour and earlier ones keep theirs.
    return statusSymbol(name, QGuiApplication::palette().color(QPalette::WindowText));
}

bool paintStatusSymbol(QPainter& painter, const QRectF& box, std::string_view name,
                       const QColor& colour) {
    // An unknown name returns false before the painter is touched.
    Drawing drawing = drawingFor(name);
    if (!drawing) return false;
    // save and restore undo the antialiasing hint, the transform and any pen, brush or composition
    // mode the drawing leaves set.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The symbol fills a square the size of the box's shorter side, centred on the box: a
    // 100-by-40 box at the origin gives side 40, a move to (30, 0) and a scale of 2.5.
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
    // One pixmap per listed pixel size lets QIcon choose the nearest; at 24 the scale is 1.5, so
    // the 16-unit grid spans all 24 pixels.
    for (int size : {16, 22, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        // A new pixmap's contents are undefined, so it is cleared to transparent before drawing.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 16.0, size / 16.0);
        drawing(painter, colour);
        // The painter has to finish with the pixmap before the icon takes it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace ulmar
