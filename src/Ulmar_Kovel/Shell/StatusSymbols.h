#pragma once

#include <QIcon>
#include <string_view>

namespace ulmar {

/// A status-item symbol by name, drawn in one colour like the desktop's other tray icons; a
/// null icon for a name without a drawing.
QIcon statusSymbol(std::string_view name);

} // namespace ulmar
