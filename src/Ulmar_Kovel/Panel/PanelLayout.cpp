/*
 * Pure geometry and naming for the panel window: stable screen numbers from connector names, the
 * choice of screen, the window's kind and traits, the layout key that tells when to rebuild, and
 * frame conversions. Nothing here keeps state between calls.
 */
#include "Ulmar_Kovel/Panel/PanelLayout.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ulmar {

std::uint32_t displayNumber(std::string_view screenName) {
    // FNV-1a: small, fixed, and the same on every run and machine.
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : screenName) {
        hash ^= c;
        hash *= 16777619u;
    }
    // 0 stays free because `chooseScreen` counts a screen with no number as 0, so a hash of 0 is
    // moved to 1.
    return hash == 0 ? 1 : hash;
}

std::optional<std::uint32_t> parseDisplayNumber(std::string_view setting) {
    // Only one "+" is dropped: "++5" then fails the digit test, as does "-5". Overflow such as
    // "4294967296" fails in `from_chars`, and trailing text such as "12a" fails the end check.
    if (!setting.empty() && setting.front() == '+') setting.remove_prefix(1);
    if (setting.empty() || setting.front() < '0' || setting.front() > '9') return std::nullopt;
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(setting.data(), setting.data() + setting.size(), value);
    if (error != std::errc() || end != setting.data() + setting.size()) return std::nullopt;
    return value;
}

std::optional<std::size_t> chooseScreen(const std::vector<PanelScreen>& screens,
                                        std::string_view display) {
    // A setting of "0" matches the first screen without a number; a number no screen has falls
    // through to the revur search.
    if (auto wanted = parseDisplayNumber(display))
        for (std::size_t i = 0; i < screens.size(); ++i)
            if (screens[i].number.value_or(0) == *wanted) return i;
    for (std::size_t i = 0; i < screens.size(); ++i)
        if (screens[i].hasRevur()) return i;
    if (screens.empty()) return std::nullopt;
    return 0;
}

// Open wins over closed content, closed content over a bare revur; hidden only when none applies.
PanelKind panelKind(bool expanded, bool closedHasContent, bool screenHasRevur) {
    if (expanded) return PanelKind::expanded;
    if (closedHasContent) return PanelKind::collapsed;
    return screenHasRevur ? PanelKind::revur : PanelKind::hidden;
}

std::string_view panelKindName(PanelKind kind) {
    switch (kind) {
    case PanelKind::expanded:
        return "expanded";
    case PanelKind::collapsed:
        return "collapsed";
    case PanelKind::revur:
        return "revur";
    case PanelKind::hidden:
        break;
    }
    // The hidden kind, which has no layout name, gives the empty text.
    return "";
}

std::string shortestNumber(double value) {
    char buffer[64];
    // `to_chars` with no format gives the shortest text that reads back the same: 2.0 gives "2",
    // then ".0" is added to make "2.0"; 0.5 stays "0.5", 1e20 stays "1e+20", and non-finite values
    // get nothing added.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) return "0.0";
    std::string text(buffer, end);
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string layoutKey(PanelKind kind, const RevurPlace& place, double extra) {
    double width = place.revur ? place.revur->width : 0;
    double height = place.revur ? place.revur->height : 0;
    return std::string(panelKindName(kind)) + " " + shortestNumber(width) + " " +
           shortestNumber(height) + " " + shortestNumber(place.height) + " " +
           shortestNumber(extra);
}

double maxBody(const ScreenRect& visibleFrame) {
    // Example: a visible height of 900 gives 790, one of 300 gives 240.
    return std::max(visibleFrame.height - 110, 240.0);
}

ScreenRect panelFrame(const RevurPlace& place, double width, double height) {
    auto origin = place.origin(width, height);
    return {origin.x, origin.y, width, height};
}

PanelTraits panelTraits(PanelKind kind, bool byHotkey, bool wantsKeys) {
    bool open = kind == PanelKind::expanded;
    // Only an open panel takes keys, casts a shadow or shows over full-screen windows; keys need
    // the hot key or a request for keys, and full screen needs the hot key.
    return {open && (byHotkey || wantsKeys), open, open && byHotkey};
}

std::optional<std::array<double, 2>> occupiedStrip(PanelKind kind, bool screenHasRevur,
                                                   const ScreenRect& frame) {
    if (kind != PanelKind::collapsed || !screenHasRevur) return std::nullopt;
    return std::array<double, 2>{frame.minX(), frame.maxX()};
}

ScreenRect flipped(const ScreenRect& rect, double firstScreenHeight) {
    // Example: first screen height 1080, a rect at y 1000 with height 40 gives y 40.
    return {rect.x, firstScreenHeight - rect.y - rect.height, rect.width, rect.height};
}

} // namespace ulmar
