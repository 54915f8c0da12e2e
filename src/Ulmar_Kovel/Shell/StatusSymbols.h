#pragma once

#include <QColor>
#include <QIcon>
#include <string_view>

namespace ulmar {

/// A status-item symbol by name, drawn in one colour like the desktop's other tray icons; a
/// null icon for a name without a drawing.
QIcon statusSymbol(std::string_view name);
/// The same symbol drawn in `colour`, for the panel's blocks.
QIcon statusSymbol(std::string_view name, const QColor& colour);

} // namespace ulmar
