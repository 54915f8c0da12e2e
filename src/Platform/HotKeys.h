#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace ulmar::platform {

/// Keys that reach the program whichever window has the keyboard.
class HotKeys {
public:
    enum Modifier : std::uint32_t { shift = 1, control = 2, option = 4, command = 8 };

    /// A key (an X keysym) with the modifiers that must be held.
    struct Combo {
        std::uint32_t keysym = 0;
        std::uint32_t modifiers = 0;
        bool operator==(const Combo&) const = default;
    };

    /// A registration's identifier pair; a press reports its `id`.
    struct Identifier {
        std::uint32_t signature = 0;
        std::uint32_t id = 0;
    };

    using Registration = std::uint64_t;
    using Pressed = std::function<void(std::uint32_t id)>;

    virtual ~HotKeys() = default;

    /// Nothing when another program holds the keys or there is no keyboard to listen to.
    virtual std::optional<Registration> registerHotKey(Combo combo, Identifier identifier) = 0;
    virtual void unregisterHotKey(Registration registration) = 0;
    /// The one receiver of presses of every registered key, called from `dispatch`.
    virtual void setPressHandler(Pressed handler) = 0;
    /// A descriptor that becomes readable when presses may wait; -1 when there is none.
    virtual int eventDescriptor() = 0;
    /// Hands every press that has arrived to the press handler.
    virtual void dispatch() = 0;

    /// A key code and modifier mask of the other platform's keyboard (letters, digits, space,
    /// return, tab, escape), as a combo. Nothing for a key without an entry.
    static std::optional<Combo> fromVirtualKey(std::uint16_t keyCode, std::uint32_t modifierMask);
};

/// X11: each combo is grabbed on the root window of its own display connection, also with
/// Caps Lock and Num Lock held, so those locks do not stop it. Under XWayland the grab holds,
/// but keys typed into a Wayland window never reach it. No display: nothing registers.
class X11HotKeys final : public HotKeys {
public:
    X11HotKeys();
    ~X11HotKeys() override;
    static X11HotKeys& shared();

    std::optional<Registration> registerHotKey(Combo combo, Identifier identifier) override;
    void unregisterHotKey(Registration registration) override;
    void setPressHandler(Pressed handler) override;
    int eventDescriptor() override;
    void dispatch() override;

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
    Pressed handler_;
};

} // namespace ulmar::platform
