#pragma once

#include "Platform/DistributedNotifications.h"
#include "Platform/PropertyList.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar::platform {

/// The keyboard's current input source and its Caps Lock light.
class Keyboard {
public:
    struct InputSource {
        std::optional<std::string> localizedName;
        std::vector<std::string> languages;
        /// Whether it types ASCII letters; any value type, as the system stores it.
        std::optional<PlistValue> asciiCapable;
    };

    virtual ~Keyboard() = default;
    /// Nothing when the system reports no input source.
    virtual std::optional<InputSource> currentInputSource() = 0;
    /// Nothing when the state cannot be read.
    virtual std::optional<bool> capsLock() = 0;
    /// Makes the first input source that types Latin letters the current one; false when
    /// there is none or the switch failed.
    virtual bool selectLatin() { return false; }
};

/// X11: the XKB group of the core keyboard (its name, and its layout code from the rules names
/// looked up in `layoutTraits`) and the "Caps Lock" indicator, on the display named by
/// $DISPLAY. Nothing on a Wayland session without X, a display that cannot be opened, or one
/// that does not answer within `timeLimit` seconds.
class X11Keyboard final : public Keyboard {
public:
    explicit X11Keyboard(double timeLimit = 1) : timeLimit_(timeLimit) {}
    static X11Keyboard& shared();

    std::optional<InputSource> currentInputSource() override;
    std::optional<bool> capsLock() override;
    /// Locks the XKB group of the first Latin layout of the rules names.
    bool selectLatin() override;

    /// Calls `changed` on a thread of its own whenever the XKB group or the locked modifiers
    /// (Caps Lock) change, until the observation ends; nothing without an X display.
    static Observation watch(std::function<void()> changed);

    struct LayoutTraits {
        std::vector<std::string> languages;
        std::optional<bool> asciiCapable; ///< nothing: the table does not know the layout
    };
    /// The languages of an XKB layout code ("us", "ru", "il") and whether it types Latin
    /// letters; unknown codes have no languages and no flag.
    static LayoutTraits layoutTraits(std::string_view layout);
    /// The layout of group `group` in the rules names' layout list ("us,ru"), if any.
    static std::optional<std::string> layoutOfGroup(std::string_view layouts, int group);
    /// The first group whose layout types Latin letters (XKB has at most four), if any.
    static std::optional<int> firstLatinGroup(std::string_view layouts);

private:
    double timeLimit_;
};

} // namespace ulmar::platform
