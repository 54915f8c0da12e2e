/*
 * Reads and changes the keyboard state of an X11 session through XKB. Each query opens its own
 * connection to $DISPLAY inside callWithin, which keeps a silent display from blocking the caller.
 * The layout list comes from the root window's _XKB_RULES_NAMES property, a group number picks one
 * code from it, and two tables turn that code into languages and a Latin flag. watch keeps its own
 * connection on a separate thread and is stopped through a pipe.
 */
#include "Platform/Keyboard.h"

#include "Platform/CallWithin.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace ulmar::platform {

namespace {

/// Layouts whose letters are not Latin, and the language each is for; every other known
/// layout types Latin letters.
const std::map<std::string_view, std::string_view>& nonLatin() {
    // An empty language, as for "brai", still marks the layout as not Latin but gives it no
    // language.
    static const std::map<std::string_view, std::string_view> table{
        {"am", "hy"}, {"ara", "ar"}, {"bd", "bn"}, {"bg", "bg"}, {"brai", ""}, {"bt", "dz"},
        {"by", "be"}, {"eg", "ar"},  {"et", "am"}, {"ge", "ka"}, {"gr", "el"}, {"il", "he"},
        {"in", "hi"}, {"iq", "ar"},  {"ir", "fa"}, {"kg", "ky"}, {"kh", "km"}, {"kz", "kk"},
        {"la", "lo"}, {"lk", "si"},  {"ma", "ar"}, {"mk", "mk"}, {"mm", "my"}, {"mn", "mn"},
        {"mv", "dv"}, {"np", "ne"},  {"pk", "ur"}, {"rs", "sr"}, {"ru", "ru"}, {"sy", "ar"},
        {"th", "th"}, {"tj", "tg"},  {"ua", "uk"}, {"af", "ps"}};
    return table;
}

const std::map<std::string_view, std::string_view>& latin() {
    // A code found in neither table is unknown and gets no Latin flag at all.
    static const std::map<std::string_view, std::string_view> table{
        {"us", "en"},    {"gb", "en"}, {"au", "en"}, {"ca", "fr"}, {"ie", "en"},  {"za", "en"},
        {"de", "de"},    {"at", "de"}, {"ch", "de"}, {"fr", "fr"}, {"be", "fr"},  {"es", "es"},
        {"latam", "es"}, {"it", "it"}, {"pt", "pt"}, {"br", "pt"}, {"nl", "nl"},  {"se", "sv"},
        {"no", "nb"},    {"dk", "da"}, {"fi", "fi"}, {"is", "is"}, {"ee", "et"},  {"lv", "lv"},
        {"lt", "lt"},    {"pl", "pl"}, {"cz", "cs"}, {"sk", "sk"}, {"hu", "hu"},  {"ro", "ro"},
        {"si", "sl"},    {"hr", "hr"}, {"ba", "bs"}, {"al", "sq"}, {"tr", "tr"},  {"az", "az"},
        {"uz", "uz"},    {"tm", "tk"}, {"vn", "vi"}, {"id", "id"}, {"my", "ms"},  {"ph", "fil"},
        {"jp", "ja"},    {"kr", "ko"}, {"cn", "zh"}, {"tw", "zh"}, {"epo", "eo"}, {"mt", "mt"}};
    return table;
}

struct DisplayCloser {
    void operator()(::Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<::Display, DisplayCloser>;

// Installed for the whole process by openDisplay. It returns 0 so that failed requests do not end
// the process, and each call reports its own failure.
int ignoreErrors(::Display*, XErrorEvent*) {
    return 0;
}

/// The X display, or nothing on a session without one.
DisplayHandle openDisplay() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    XSetErrorHandler(ignoreErrors);
    int event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion, reason = 0;
    // A server without a compatible XKB extension gives a null handle.
    return DisplayHandle(XkbOpenDisplay(name, &event, &error, &major, &minor, &reason));
}

// The length 1024 counts 32-bit units, so up to 4096 bytes are read. From
// "evdev\0pc105\0us,ru\0\0grp:alt_shift_toggle\0" the text between the second and third zero
// bytes, "us,ru", is returned. Without a third zero byte, everything after the second is returned.
std::optional<std::string> rulesLayouts(::Display* display) {
    Atom property = XInternAtom(display, "_XKB_RULES_NAMES", True);
    if (property == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1024, False, XA_STRING,
                           &type, &format, &count, &after, &data) != Success ||
        !data)
        return std::nullopt;
    // rules, model, layout, variant, options: texts each ended by a zero byte.
    std::string all(reinterpret_cast<char*>(data), count);
    XFree(data);
    std::size_t first = all.find('\0');
    std::size_t second = first == std::string::npos ? first : all.find('\0', first + 1);
    if (second == std::string::npos) return std::nullopt;
    std::size_t third = all.find('\0', second + 1);
    return all.substr(second + 1, third == std::string::npos ? third : third - second - 1);
}

} // namespace

X11Keyboard& X11Keyboard::shared() {
    static X11Keyboard keyboard;
    return keyboard;
}

// "ru" gives ["ru"] and false, "us" gives ["en"] and true, and "xx" gives no languages and no
// flag.
X11Keyboard::LayoutTraits X11Keyboard::layoutTraits(std::string_view layout) {
    if (auto it = nonLatin().find(layout); it != nonLatin().end()) {
        LayoutTraits traits{{}, false};
        if (!it->second.empty()) traits.languages.emplace_back(it->second);
        return traits;
    }
    if (auto it = latin().find(layout); it != latin().end())
        return LayoutTraits{{std::string(it->second)}, true};
    return {};
}

// One comma is skipped per group. In "us,ru,de", group 2 gives "de", while group 3 finds no third
// comma and gives nothing, as does an empty entry like group 1 of "us,,de".
std::optional<std::string> X11Keyboard::layoutOfGroup(std::string_view layouts, int group) {
    if (group < 0) return std::nullopt;
    std::size_t at = 0;
    for (int i = 0; i < group; ++i) {
        at = layouts.find(',', at);
        if (at == std::string_view::npos) return std::nullopt;
        ++at;
    }
    std::string_view layout = layouts.substr(at, layouts.find(',', at) - at);
    if (layout.empty()) return std::nullopt;
    return std::string(layout);
}

// Stops at the first group with no layout. Comparing with true treats unknown layouts as not
// Latin, so "ru,us" gives 1.
std::optional<int> X11Keyboard::firstLatinGroup(std::string_view layouts) {
    for (int group = 0; group < XkbNumKbdGroups; ++group) {
        auto layout = layoutOfGroup(layouts, group);
        if (!layout) return std::nullopt;
        if (layoutTraits(*layout).asciiCapable == true) return group;
    }
    return std::nullopt;
}

bool X11Keyboard::selectLatin() {
    // Running out of time yields nothing, which becomes false like a failed switch.
    auto done = callWithin<bool>(timeLimit_, []() -> std::optional<bool> {
        DisplayHandle display = openDisplay();
        if (!display) return false;
        auto layouts = rulesLayouts(display.get());
        auto group = layouts ? firstLatinGroup(*layouts) : std::nullopt;
        if (!group) return false;
        if (!XkbLockGroup(display.get(), XkbUseCoreKbd, static_cast<unsigned>(*group)))
            return false;
        // Waits until the server has handled the lock before true is returned.
        XSync(display.get(), False);
        return true;
    });
    return done.value_or(false);
}

std::optional<Keyboard::InputSource> X11Keyboard::currentInputSource() {
    // A source is returned whenever the XKB state can be read, with the name or language fields
    // left empty when their lookup fails.
    auto answer = callWithin<InputSource>(timeLimit_, []() -> std::optional<InputSource> {
        DisplayHandle display = openDisplay();
        if (!display) return std::nullopt;
        XkbStateRec state{};
        if (XkbGetState(display.get(), XkbUseCoreKbd, &state) != Success) return std::nullopt;
        InputSource source;
        if (XkbDescPtr keyboard = XkbAllocKeyboard()) {
            if (XkbGetNames(display.get(), XkbGroupNamesMask, keyboard) == Success &&
                keyboard->names && keyboard->names->groups[state.group] != None) {
                if (char* name =
                        XGetAtomName(display.get(), keyboard->names->groups[state.group])) {
                    source.localizedName = name;
                    XFree(name);
                }
            }
            XkbFreeKeyboard(keyboard, 0, True);
        }
        if (auto layouts = rulesLayouts(display.get()))
            if (auto layout = layoutOfGroup(*layouts, state.group)) {
                auto traits = layoutTraits(*layout);
                source.languages = traits.languages;
                // Set only for layouts the tables know, wrapped to match the field's PlistValue
                // type.
                if (traits.asciiCapable) source.asciiCapable = PlistValue(*traits.asciiCapable);
            }
        return source;
    });
    return answer;
}

std::optional<bool> X11Keyboard::capsLock() {
    return callWithin<bool>(timeLimit_, []() -> std::optional<bool> {
        DisplayHandle display = openDisplay();
        if (!display) return std::nullopt;
        // With only_if_exists True, XInternAtom gives None instead of creating the atom, and the
        // indicator mask below is used.
        Atom caps = XInternAtom(display.get(), "Caps Lock", True);
        if (caps != None) {
            int index = 0;
            Bool on = False;
            if (XkbGetNamedIndicator(display.get(), caps, &index, &on, nullptr, nullptr))
                return on != False;
        }
        unsigned int indicators = 0;
        if (XkbGetIndicatorState(display.get(), XkbUseCoreKbd, &indicators) != Success)
            return std::nullopt;
        return (indicators & 1u) != 0; // the first indicator is Caps Lock by convention
    });
}

// The worker waits on the X connection and on the pipe, and ending the Observation writes one byte
// and joins. If pipe2 fails, an empty Observation is returned; if the display cannot be opened,
// the thread ends at once and changed is never called.
Observation X11Keyboard::watch(std::function<void()> changed) {
    int stop[2];
    if (pipe2(stop, O_CLOEXEC) != 0) return {};
    // A display of its own: Xlib connections are not shared between threads here.
    auto thread = std::make_shared<std::thread>([stopped = stop[0], changed = std::move(changed)] {
        auto display = openDisplay();
        int base = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        if (display && XkbQueryExtension(display.get(), nullptr, &base, &error, &major, &minor)) {
            const unsigned long details = XkbGroupStateMask | XkbModifierLockMask;
            XkbSelectEventDetails(display.get(), XkbUseCoreKbd, XkbStateNotify, details, details);
            XFlush(display.get());
            for (;;) {
                bool seen = false;
                // Xlib may already hold events that poll on the socket would not show, so the
                // queue is drained before each wait, and several events lead to one call of
                // changed.
                while (XPending(display.get()) > 0) {
                    XEvent event;
                    XNextEvent(display.get(), &event);
                    if (event.type == base + XkbEventCode) seen = true;
                }
                if (seen) changed();
                pollfd waits[2] = {{ConnectionNumber(display.get()), POLLIN, 0},
                                   {stopped, POLLIN, 0}};
                // An interrupted poll loops again. Any other error, the stop byte, or a broken
                // connection ends the thread.
                if (poll(waits, 2, -1) < 0 && errno != EINTR) break;
                if (waits[1].revents) break;
                if (waits[0].revents & (POLLERR | POLLHUP)) break;
            }
        }
    });
    // The read end stays open until the thread is joined: a thread that ended early must not
    // turn the stop signal into a write to a closed pipe.
    return Observation([thread, wake = stop[1], stopped = stop[0]] {
        char byte = 1;
        [[maybe_unused]] auto written = write(wake, &byte, 1);
        thread->join();
        close(wake);
        close(stopped);
    });
}

} // namespace ulmar::platform
