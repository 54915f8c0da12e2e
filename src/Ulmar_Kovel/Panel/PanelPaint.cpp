/*
 * Painting helpers for the panel: palette colours as `QColor`, system fonts at a pixel size, and a
 * row of symbols, dots and texts. `drawRow` measures each part exactly as `rowWidth` does, takes
 * width away from texts when the row overflows the box, then lays the parts out from the left
 * edge, centred on the box's middle height.
 */
#include "Ulmar_Kovel/Panel/PanelPaint.h"

#include "Ulmar_Kovel/Shell/StatusSymbols.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

namespace ulmar::PanelPaint {

namespace {

// A symbol takes its size plus 2 because it is drawn 1 in from its slot's left; a dot takes its
// own size; a text its advance in the font.
double partWidth(const EarPart& part, const QFontMetricsF& metrics, double symbolSize) {
    switch (part.kind) {
    case EarPart::Kind::symbol:
        return symbolSize + 2;
    case EarPart::Kind::dot:
        return part.size;
    case EarPart::Kind::text:
        return metrics.horizontalAdvance(QString::fromStdString(part.value));
    }
    return 0;
}

} // namespace

QColor colour(const RevurPalette::Colour& c) {
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
                            static_cast<float>(c.blue), static_cast<float>(c.alpha));
}

QFont font(double size, QFont::Weight weight) {
    QFont font = QApplication::font();
    // The pixel size is truncated, so 12.7 becomes 12.
    font.setPixelSize(static_cast<int>(size));
    font.setWeight(weight);
    return font;
}

double rowWidth(const std::vector<EarPart>& parts, const QFont& font, double symbolSize,
                double spacing) {
    QFontMetricsF metrics(font);
    double width = 0;
    for (const auto& part : parts)
        width += partWidth(part, metrics, symbolSize);
    // A row of n parts has n - 1 gaps; an empty row is 0 wide.
    if (!parts.empty()) width += spacing * static_cast<double>(parts.size() - 1);
    return width;
}

void drawRow(QPainter& painter, const QRectF& box, const std::vector<EarPart>& parts,
             const QFont& font, double symbolSize, double spacing) {
    QFontMetricsF metrics(font);
    std::vector<double> widths;
    for (const auto& part : parts)
        widths.push_back(partWidth(part, metrics, symbolSize));
    // Too wide: shorten the texts, the last ones not marked `keep` first.
    double excess = rowWidth(parts, font, symbolSize, spacing) - box.width();
    // Two passes, first over texts without `keep`, then over those with it, each from the last
    // part back. A cut is at most the text's whole width, so a text can shrink to 0. Example:
    // excess 30, the last plain text 20 wide drops to 0 and an earlier one 50 wide drops to 40.
    // Symbols and dots are never shortened.
    for (bool keep : {false, true})
        for (std::size_t i = parts.size(); i-- > 0 && excess > 0;) {
            if (parts[i].kind != EarPart::Kind::text || parts[i].keep != keep) continue;
            double cut = std::min(excess, widths[i]);
            widths[i] -= cut;
            excess -= cut;
        }
    // Save and restore leave the caller's pen, brush, font and render hints as they were.
    painter.save();
    painter.setFont(font);
    painter.setRenderHint(QPainter::Antialiasing);
    double x = box.left();
    double midY = box.center().y();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto& part = parts[i];
        QColor tint = colour(part.colour);
        switch (part.kind) {
        case EarPart::Kind::symbol:
            paintStatusSymbol(painter, QRectF(x + 1, midY - symbolSize / 2, symbolSize, symbolSize),
                              part.value, tint);
            break;
        case EarPart::Kind::dot:
            painter.setPen(Qt::NoPen);
            painter.setBrush(tint);
            painter.drawEllipse(QRectF(x, midY - part.size / 2, part.size, part.size));
            break;
        case EarPart::Kind::text: {
            // Outside texts are drawn as they are: no markup is interpreted.
            QString text = metrics.elidedText(QString::fromStdString(part.value), Qt::ElideRight,
                                              widths[i] + 0.5);
            painter.setPen(tint);
            painter.drawText(QRectF(x, box.top(), widths[i] + 1, box.height()),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
            break;
        }
        }
        // Advancing by the cut width pulls the later parts left as texts shrink.
        x += widths[i] + spacing;
    }
    painter.restore();
}

} // namespace ulmar::PanelPaint
