/*
 * Global hot keys on X11. A display connection is opened on first use, and each combo is grabbed
 * on its root window once for every mix of Caps Lock and Num Lock, with grab failures caught by a
 * temporary Xlib error handler. dispatch drains pending X events, strips the lock bits from each
 * key press and passes the matching registration's id to the press handler, counting a held key
 * once across auto-repeat. fromVirtualKey turns the other platform's key codes and modifier bits
 * into keysym combos.
 */
#include "Platform/HotKeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <array>
#include <cstdlib>
#include <map>
#include <mutex>

namespace ulmar::platform {

namespace {

// One row mapping the other platform's key code to an X keysym.
struct VirtualKey {
    std::uint16_t code;
    std::uint32_t keysym;
};

// The other platform's key codes follow the physical keys of its ANSI keyboard.
constexpr std::array<VirtualKey, 40> virtualKeys{{
    {0, XK_a},  {1, XK_s},  {2, XK_d},    {3, XK_f},       {4, XK_h},       {5, XK_g},  {6, XK_z},
    {7, XK_x},  {8, XK_c},  {9, XK_v},    {11, XK_b},      {12, XK_q},      {13, XK_w}, {14, XK_e},
    {15, XK_r}, {16, XK_y}, {17, XK_t},   {18, XK_1},      {19, XK_2},      {20, XK_3}, {21, XK_4},
    {22, XK_6}, {23, XK_5}, {25, XK_9},   {26, XK_7},      {28, XK_8},      {29, XK_0}, {31, XK_o},
    {32, XK_u}, {34, XK_i}, {35, XK_p},   {36, XK_Return}, {37, XK_l},      {38, XK_j}, {40, XK_k},
    {45, XK_n}, {46, XK_m}, {48, XK_Tab}, {49, XK_space},  {53, XK_Escape},
}};

// The other platform's modifier bits, translated one by one in fromVirtualKey.
constexpr std::uint32_t otherCommand = 256, otherShift = 512, otherOption = 2048,
                        otherControl = 4096;

// Grab errors arrive through Xlib's one process-wide handler.
std::mutex errorMutex;
// Set by noteError during change() and reset before each batch of grabs; errorMutex keeps batches
// from overlapping.
bool grabFailed = false;

int noteError(Display*, XErrorEvent* error) {
    // Only BadAccess, which a key already grabbed by another client produces, counts as failure;
    // other errors are swallowed without a note.
    if (error->error_code == BadAccess) grabFailed = true;
    return 0;
}

} // namespace

std::optional<HotKeys::Combo> HotKeys::fromVirtualKey(std::uint16_t keyCode,
                                                      std::uint32_t modifierMask) {
    // Linear search of the 40 rows; codes without a row, such as 10, give nothing.
    for (const auto& key : virtualKeys) {
        if (key.code != keyCode) continue;
        std::uint32_t modifiers = 0;
        if (modifierMask & otherCommand) modifiers |= command;
        if (modifierMask & otherShift) modifiers |= shift;
        if (modifierMask & otherOption) modifiers |= option;
        if (modifierMask & otherControl) modifiers |= control;
        // Example: code 0 with mask 256 | 512 gives {XK_a, command | shift}.
        return Combo{key.keysym, modifiers};
    }
    return std::nullopt;
}

struct X11HotKeys::Connection {
    Display* display = nullptr;
    // Set on the first attempt, so a missing display is not retried on every call.
    bool tried = false;
    struct Grab {
        KeyCode keycode;
        unsigned int modifiers;
        std::uint32_t id;
    };
    // Registrations by their own number; several may share a keycode and modifiers.
    std::map<Registration, Grab> grabs;
    // Numbers start at 1 and are never reused.
    Registration next = 1;
    KeyCode held = 0; ///< the grabbed key that is down, so its auto-repeat counts once

    ~Connection() {
        if (display) XCloseDisplay(display);
    }

    Display* open() {
        if (!tried) {
            tried = true;
            const char* name = std::getenv("DISPLAY");
            // An unset or empty DISPLAY leaves display null, so registerHotKey gives nothing and
            // eventDescriptor gives -1.
            if (name && *name) display = XOpenDisplay(name);
            // Auto-repeat then sends no releases between repeated presses.
            if (display) XkbSetDetectableAutoRepeat(display, True, nullptr);
        }
        return display;
    }

    unsigned int numLockMask() {
        unsigned int mask = 0;
        // Finds which of the eight modifier slots holds the Num Lock key; zero when Num Lock has
        // no keycode or sits in no slot.
        KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
        XModifierKeymap* map = XGetModifierMapping(display);
        if (!map) return 0;
        for (int modifier = 0; modifier < 8; ++modifier)
            for (int k = 0; k < map->max_keypermod; ++k)
                if (numLock && map->modifiermap[modifier * map->max_keypermod + k] == numLock)
                    mask = 1u << modifier;
        XFreeModifiermap(map);
        return mask;
    }

    std::array<unsigned int, 4> lockVariants() {
        unsigned int num = numLockMask();
        // The four lock combinations; with Num Lock on Mod2 they are 0, Lock, Mod2 and Lock |
        // Mod2.
        return {0u, LockMask, num, LockMask | num};
    }

    /// Grabs or releases the key with every combination of the two locks.
    bool change(KeyCode keycode, unsigned int modifiers, bool grab) {
        std::lock_guard lock(errorMutex);
        // Reset under the mutex so a flag set by an earlier batch is not read as this one's.
        grabFailed = false;
        auto previous = XSetErrorHandler(noteError);
        Window root = DefaultRootWindow(display);
        for (unsigned int variant : lockVariants()) {
            if (grab)
                XGrabKey(display, keycode, modifiers | variant, root, False, GrabModeAsync,
                         GrabModeAsync);
            else
                XUngrabKey(display, keycode, modifiers | variant, root);
        }
        // XSync makes the server process the requests and deliver any errors while noteError is
        // still installed.
        XSync(display, False);
        // The previous handler is restored before the mutex is released.
        XSetErrorHandler(previous);
        return !grabFailed;
    }

    // Bits masked out of a press's state before matching.
    unsigned int ignoredLocks() { return LockMask | numLockMask(); }
};

X11HotKeys::X11HotKeys() : connection_(std::make_unique<Connection>()) {}
X11HotKeys::~X11HotKeys() = default;

X11HotKeys& X11HotKeys::shared() {
    // Never deleted, so the display connection and its grabs stay until exit.
    static auto* keys = new X11HotKeys(); // its grabs last as long as the process
    return *keys;
}

std::optional<HotKeys::Registration> X11HotKeys::registerHotKey(Combo combo,
                                                                Identifier identifier) {
    Display* display = connection_->open();
    if (!display) return std::nullopt;
    KeyCode keycode = XKeysymToKeycode(display, combo.keysym);
    // A keysym with no key on the current keyboard cannot register.
    if (!keycode) return std::nullopt;
    unsigned int modifiers = 0;
    if (combo.modifiers & shift) modifiers |= ShiftMask;
    if (combo.modifiers & control) modifiers |= ControlMask;
    if (combo.modifiers & option) modifiers |= Mod1Mask;
    // Option maps to Mod1 and command to Mod4.
    if (combo.modifiers & command) modifiers |= Mod4Mask;
    if (!connection_->change(keycode, modifiers, true)) {
        // Another program holds some of the variants: let go of those that were taken.
        connection_->change(keycode, modifiers, false);
        return std::nullopt;
    }
    Registration registration = connection_->next++;
    connection_->grabs[registration] = {keycode, modifiers, identifier.id};
    return registration;
}

void X11HotKeys::unregisterHotKey(Registration registration) {
    auto found = connection_->grabs.find(registration);
    if (found == connection_->grabs.end()) return;
    auto grab = found->second;
    connection_->grabs.erase(found);
    // One X grab serves every registration with the same key and modifiers; it is released only
    // when the last of them goes.
    for (const auto& [other, held] : connection_->grabs)
        if (held.keycode == grab.keycode && held.modifiers == grab.modifiers) return;
    connection_->change(grab.keycode, grab.modifiers, false);
}

void X11HotKeys::setPressHandler(Pressed handler) {
    handler_ = std::move(handler);
}

int X11HotKeys::eventDescriptor() {
    Display* display = connection_->open();
    return display ? ConnectionNumber(display) : -1;
}

void X11HotKeys::dispatch() {
    Display* display = connection_->open();
    if (!display) return;
    // Read once per dispatch, so a Num Lock remap during a batch takes effect on the next call.
    unsigned int locks = connection_->ignoredLocks();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        // A keyboard remap refreshes Xlib's keycode tables; it carries no press.
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            continue;
        }
        // Releasing the held key lets its next press fire again.
        if (event.type == KeyRelease && event.xkey.keycode == connection_->held)
            connection_->held = 0;
        // With detectable auto-repeat, repeats arrive as presses of the held key with no releases
        // between them, and are skipped here.
        if (event.type != KeyPress || event.xkey.keycode == connection_->held) continue;
        // Only the eight core modifier bits are compared, without the locks: Ctrl with Caps Lock,
        // state 0x6, becomes 0x4.
        unsigned int state = event.xkey.state & ~locks & 0xff;
        for (const auto& [registration, grab] : connection_->grabs)
            if (grab.keycode == event.xkey.keycode && grab.modifiers == state) {
                // held is set only on a matching press, so unregistered keys never block one; with
                // duplicate combos, the lowest registration number reports.
                connection_->held = grab.keycode;
                if (handler_) handler_(grab.id);
                break;
            }
    }
}

} // namespace ulmar::platform
