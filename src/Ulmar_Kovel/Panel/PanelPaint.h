#pragma once

// Drawing helpers of the panel's views: colours, fonts, and a row of symbols, texts and dots.

#include "Ulmar_Kovel/Panel/ClosedPanel.h"
#include "Ulmar_Kovel/Panel/RevurPalette.h"

#include <QColor>
#include <QFont>

class QPainter;
class QRectF;

namespace ulmar::PanelPaint {

QColor colour(const RevurPalette::Colour& colour);

/// The system font at a pixel size and weight.
QFont font(double size, QFont::Weight weight = QFont::Normal);

/// The natural width of a row of parts with `spacing` between them.
double rowWidth(const std::vector<EarPart>& parts, const QFont& font, double symbolSize,
                double spacing);

/// Draws the row in `box`, vertically centred, from its leading edge; texts too long for the
/// box are cut at their end, those marked `keep` last.
void drawRow(QPainter& painter, const QRectF& box, const std::vector<EarPart>& parts,
             const QFont& font, double symbolSize, double spacing);

} // namespace ulmar::PanelPaint
