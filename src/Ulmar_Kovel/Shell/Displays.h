#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QScreen;

/// The displays as the settings and the panel name them: a number that stays the same while the
/// display is plugged into the same connector, across launches, and a name for people.
namespace ulmar::Displays {

struct Listed {
    std::string id; ///< the display number in decimal
    std::string name;
    bool operator==(const Listed&) const = default;
};

/// The panel's number of a display, from its connector name ("HDMI-1").
std::uint32_t number(const QScreen& screen);
/// Maker and model when the display reports them, else the connector name.
std::string name(const QScreen& screen);
/// The attached displays in the system's order.
std::vector<Listed> list();

} // namespace ulmar::Displays
