#pragma once

#include <QIcon>
#include <string_view>

class QPainter;
class QRectF;
class QColor;

namespace ulmar {

/// A status-item symbol by name, drawn in one colour like the desktop's other tray icons; a
/// null icon for a name without a drawing.
QIcon statusSymbol(std::string_view name);
/// The same drawing in the given colour (the panel's symbols are drawn light on black).
QIcon statusSymbol(std::string_view name, const QColor& colour);
/// Draws the symbol centred in the box, as large as its shorter side allows; false for a name
/// without a drawing.
bool paintStatusSymbol(QPainter& painter, const QRectF& box, std::string_view name,
                       const QColor& colour);

} // namespace ulmar
