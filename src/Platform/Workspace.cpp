/*
 * Finds, launches and raises desktop applications on Linux. Desktop entry files in the user's
 * folder and the XDG data folders are parsed into key values, and their Exec line is split into
 * words. The command's program is resolved through $PATH and compared with the executables of this
 * user's processes to find a running instance. Window work goes through one lazily opened X11
 * connection held in LinuxWorkspace::Display, whose mutex the public methods take before using it.
 * The window queries run inside guarded(), which ignores X errors from windows that vanish
 * meanwhile.
 */
#include "Platform/Workspace.h"

#include "Platform/Files.h"
#include "Platform/Folders.h"
#include "Platform/ProgramRunner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ulmar::platform {

namespace fs = std::filesystem;

namespace {

/// Undoes the escapes of a desktop entry's string value.
std::string unescapedValue(std::string_view value) {
    // Decodes only \s, \n, \t, \r and \\. For example, "a\sb\%c" becomes "a b\%c": the backslash
    // before % is kept and the % is copied on the next pass. A trailing lone backslash is copied
    // as it stands.
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out.push_back(value[i]);
            continue;
        }
        char c = value[i + 1];
        char plain = c == 's'    ? ' '
                     : c == 'n'  ? '\n'
                     : c == 't'  ? '\t'
                     : c == 'r'  ? '\r'
                     : c == '\\' ? '\\'
                                 : 0;
        if (!plain) { // not an escape of string values: left for the command's own quoting
            out.push_back('\\');
            continue;
        }
        out.push_back(plain);
        // Skips the escape letter, which has just been consumed.
        ++i;
    }
    return out;
}

// Exec stays absent when the key is missing, so callers can tell that apart from an empty command;
// a missing Name stays an empty string.
struct EntryKeys {
    std::optional<std::string> exec;
    std::string name;
};

/// The Exec and Name keys of the "[Desktop Entry]" group, unescaped.
EntryKeys entryKeys(std::string_view text) {
    auto values = desktopEntryValues(text);
    EntryKeys keys;
    if (auto exec = values.find("Exec"); exec != values.end()) keys.exec = unescapedValue(exec->second);
    if (auto name = values.find("Name"); name != values.end()) keys.name = unescapedValue(name->second);
    return keys;
}

/// The Exec and Name values, unescaped.
std::optional<std::pair<std::string, std::string>> execAndName(std::string_view text) {
    auto keys = entryKeys(text);
    // An entry without Exec cannot be launched and gives nothing; a missing Name still passes as
    // an empty string.
    if (!keys.exec) return std::nullopt;
    return std::pair{std::move(*keys.exec), std::move(keys.name)};
}

/// The absolute folders of a colon-separated list such as $PATH.
std::vector<std::string_view> absoluteFolders(std::string_view list) {
    std::vector<std::string_view> folders;
    // The loop runs until at passes the end, so a trailing colon yields one last empty piece.
    // Empty and relative pieces are dropped: "/a::b:/c" gives "/a" and "/c". The views point into
    // list, which must outlive the result.
    for (std::size_t at = 0; at <= list.size();) {
        std::size_t end = list.find(':', at);
        if (end == std::string_view::npos) end = list.size();
        std::string_view folder = list.substr(at, end - at);
        at = end + 1;
        if (!folder.empty() && folder[0] == '/') folders.push_back(folder);
    }
    return folders;
}

/// A program name looked up in $PATH the way a shell would; absolute paths stay as they are.
std::optional<std::string> resolvedProgram(const std::string& program) {
    // A name containing a slash is not searched for: it must be absolute and executable, so
    // "bin/tool" and "./tool" give nothing.
    if (program.find('/') != std::string::npos) {
        if (program[0] != '/' || !isExecutableFile(program)) return std::nullopt;
        return program;
    }
    const char* path = std::getenv("PATH");
    // An unset or empty $PATH falls back to a fixed list; the first executable candidate in list
    // order wins.
    for (auto folder : absoluteFolders(path && *path ? path : "/usr/local/bin:/usr/bin:/bin")) {
        std::string candidate = std::string(folder) + "/" + program;
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

std::vector<fs::path> applicationFolders() {
    // The user's folder comes first, so its entries shadow system entries with the same identifier
    // in installedDesktopEntries and applicationLocation.
    std::vector<fs::path> folders{applicationSupportFolder() / "applications"};
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    for (auto folder : absoluteFolders(dirs && *dirs ? dirs : "/usr/local/share:/usr/share"))
        folders.push_back(fs::path(folder) / "applications");
    return folders;
}

bool isIdentifier(std::string_view id) {
    // Allows only letters, digits, ".", "-" and "_" with no leading dot, so an identifier joined
    // into a file name holds no "/" and cannot be "." or "..". For example, "org.example.App"
    // passes, while "../x" and "" do not.
    return !id.empty() && id[0] != '.' && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-' || c == '_';
    });
}

// Installed by guarded() as the Xlib error handler; returning zero drops the error instead of
// ending the program.
int ignoreErrors(::Display*, XErrorEvent*) {
    return 0;
}

} // namespace

std::map<std::string, std::string> desktopEntryValues(std::string_view text) {
    std::map<std::string, std::string> values;
    bool inGroup = false;
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // Any group header switches groups, so keys in later groups, such as action groups, are
        // skipped.
        if (line.starts_with('[')) {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inGroup) continue;
        std::size_t equals = line.find('=');
        // Lines without "=" or starting with it are ignored; this covers blank lines.
        if (equals == std::string_view::npos || equals == 0) continue;
        // Trims spaces before "=" from the key and after it from the value: "Name = Foo" gives key
        // "Name" and value "Foo". An all-space value becomes empty because min caps the npos.
        std::string_view key = line.substr(0, line.find_last_not_of(' ', equals - 1) + 1);
        std::string_view value = line.substr(equals + 1);
        value.remove_prefix(std::min(value.size(), value.find_first_not_of(' ')));
        values.emplace(key, value); // the first of a repeated key counts
    }
    return values;
}

std::optional<DesktopCommand> desktopCommand(const fs::path& entry) {
    // Reads with a limit of 1u << 20 bytes, one MiB.
    auto text = readFile(entry, 1u << 20);
    if (!text) return std::nullopt;
    auto keys = entryKeys(*text);
    if (!keys.exec) return std::nullopt;
    const std::string& exec = *keys.exec;
    const std::string& name = keys.name;

    // Splits Exec into words. Outside quotes, spaces and tabs separate words and "%" starts a
    // field code. Inside double quotes, a backslash escapes only ", `, $ and \\, and "%%" still
    // becomes "%".
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
                word.push_back(exec[++i]); // launchers undo the doubled percent everywhere
            } else if (c == '\\' && i + 1 < exec.size() &&
                       std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
                word.push_back(exec[++i]);
            } else {
                word.push_back(c);
            }
            continue;
        }
        if (c == ' ' || c == '\t') {
            // std::exchange moves the finished word out and leaves word empty for the next one.
            if (inWord) words.push_back(std::exchange(word, {}));
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '"') {
            // A quote can open mid-word: a"b c"d is one word, "ab cd".
            quoted = true;
        } else if (c == '%' && i + 1 < exec.size()) {
            char code = exec[++i];
            if (code == '%')
                word.push_back('%');
            else if (code == 'c')
                word += name;
            else if (code == 'k')
                word += entry.string();
            // other field codes (files, addresses, icon) have nothing to stand for here
        } else {
            word.push_back(c);
        }
    }
    // An unclosed quote makes the whole line malformed.
    if (quoted) return std::nullopt;
    if (inWord && !word.empty()) words.push_back(word);
    // A field code that expands to nothing still starts a word, which a following space pushes as
    // "". Such words are removed here, so "app %U --new" gives program "app" with the single
    // argument "--new".
    words.erase(std::remove(words.begin(), words.end(), std::string()), words.end());
    if (words.empty()) return std::nullopt;
    // The program is the first word as written, not yet resolved; callers look it up with
    // resolvedProgram.
    DesktopCommand command{words.front(), std::vector<std::string>(words.begin() + 1, words.end())};
    return command;
}

std::vector<DesktopEntry> installedDesktopEntries() {
    std::vector<DesktopEntry> entries;
    std::set<std::string> seen;
    for (const auto& folder : applicationFolders()) {
        std::error_code error;
        // Iterating with an error code makes a missing or unreadable folder end its own loop
        // instead of throwing; the next folder is still read.
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            const fs::path& location = it->path();
            if (location.extension() != ".desktop") continue;
            std::string id = location.stem().string();
            // The identifier is recorded before the file is read, so a user entry that fails to
            // parse still hides a system entry with the same identifier.
            if (!isIdentifier(id) || !seen.insert(id).second) continue;
            auto text = readFile(location, 1u << 20);
            auto keys = text ? execAndName(*text) : std::nullopt;
            if (!keys) continue;
            // program stays empty when the command is malformed or its program is not found; the
            // entry is listed anyway.
            DesktopEntry entry{id, location, keys->second, std::nullopt};
            if (auto command = desktopCommand(location))
                entry.program = resolvedProgram(command->program);
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

/// The connection to the X11 display, opened on first use.
struct LinuxWorkspace::Display {
    // Held by the LinuxWorkspace methods around every use; the helpers below assume it is held and
    // that open() returned a display.
    std::mutex mutex;
    ::Display* display = nullptr;
    // Set on the first open() whatever the outcome, so a failed connection is never retried and
    // later calls get null.
    bool tried = false;

    ~Display() {
        // The connection lives until the workspace is destroyed.
        if (display) XCloseDisplay(display);
    }

    ::Display* open() {
        if (!tried) {
            tried = true;
            const char* name = std::getenv("DISPLAY");
            if (name && *name) display = XOpenDisplay(name);
        }
        return display;
    }

    std::optional<unsigned long> cardinal(Window window, Atom property) {
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<unsigned long> value;
        // Asks for one 32-bit CARDINAL item; Xlib returns format-32 data as an array of long,
        // hence unsigned long. Any other type, format or count gives nothing.
        if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
                               &count, &after, &data) == Success &&
            data && format == 32 && count == 1)
            value = *reinterpret_cast<unsigned long*>(data);
        if (data) XFree(data);
        return value;
    }

    std::vector<Window> windowList(Window window, Atom property) {
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<Window> list;
        // Asks for up to 65536 32-bit items of any type, so both window and atom lists can be
        // read; a missing property gives an empty list.
        if (XGetWindowProperty(display, window, property, 0, 65536, False, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success &&
            data && format == 32) {
            auto* items = reinterpret_cast<unsigned long*>(data);
            list.assign(items, items + count);
        }
        if (data) XFree(data);
        return list;
    }

    /// Top-level windows: the window manager's client list, or without one the root's
    /// children and their children (a window manager may have wrapped them in frames).
    std::vector<Window> topLevelWindows() {
        Window root = DefaultRootWindow(display);
        auto clients = windowList(root, XInternAtom(display, "_NET_CLIENT_LIST", False));
        // The manager's client list is used as it stands; only without one is the window tree
        // searched.
        if (!clients.empty()) return clients;
        std::vector<Window> windows;
        auto children = [&](Window parent) {
            Window rootReturn, parentReturn, *items = nullptr;
            unsigned int count = 0;
            std::vector<Window> result;
            if (XQueryTree(display, parent, &rootReturn, &parentReturn, &items, &count) && items)
                result.assign(items, items + count);
            if (items) XFree(items);
            return result;
        };
        // Goes two levels deep and keeps both, so with a framing manager both the frame and the
        // client inside it are candidates.
        for (Window top : children(root)) {
            windows.push_back(top);
            for (Window inner : children(top))
                windows.push_back(inner);
        }
        return windows;
    }

    std::vector<Window> windowsOf(pid_t pid) {
        Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
        std::vector<Window> result;
        for (Window window : topLevelWindows()) {
            XWindowAttributes attributes{};
            // Skips override-redirect windows such as menus and tooltips, and windows whose
            // attributes cannot be read.
            if (!XGetWindowAttributes(display, window, &attributes) || attributes.override_redirect)
                continue;
            // InputOnly windows are never shown, so they are not counted.
            if (attributes.c_class != InputOutput) continue;
            // Matches on the _NET_WM_PID a client wrote; a window without that property never
            // matches, because an empty optional compares unequal.
            if (cardinal(window, pidAtom) == static_cast<unsigned long>(pid))
                result.push_back(window);
        }
        return result;
    }

    bool managerActivates() {
        Window root = DefaultRootWindow(display);
        Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        auto supported = windowList(root, XInternAtom(display, "_NET_SUPPORTED", False));
        // True when the root's _NET_SUPPORTED list names _NET_ACTIVE_WINDOW, meaning a window
        // manager that accepts activation requests is running.
        return std::find(supported.begin(), supported.end(), active) != supported.end();
    }

    /// Runs `body` with X errors (a window that went away meanwhile) ignored.
    template <class F> auto guarded(F&& body) {
        // XSync makes the server report errors from the body's requests while ignoreErrors is
        // still installed; without it, those errors could arrive later and reach the previous
        // handler.
        auto previous = XSetErrorHandler(ignoreErrors);
        auto result = body();
        XSync(display, False);
        XSetErrorHandler(previous);
        return result;
    }
};

std::optional<std::string> displayName(const fs::path& location) {
    if (location.extension() == ".desktop") {
        auto text = readFile(location, 1u << 20);
        if (!text) return std::nullopt;
        auto keys = entryKeys(*text);
        // An entry with an empty or missing Name shows its file stem: "org.example.App.desktop"
        // shows "org.example.App".
        if (!keys.name.empty()) return keys.name;
        return location.stem().string();
    }
    std::string name = location.filename().string();
    // A path ending in "/" has an empty filename, so the folder itself is used: "/opt/Tool/" shows
    // "Tool".
    if (name.empty()) name = location.parent_path().filename().string();
    if (name.empty()) return std::nullopt;
    return name;
}

LinuxWorkspace::LinuxWorkspace(const ProcessInfo& processes)
    : processes_(processes), display_(std::make_unique<Display>()) {}

LinuxWorkspace::~LinuxWorkspace() = default;

LinuxWorkspace& LinuxWorkspace::shared() {
    // One instance per program, built on first call with the system's process information; C++
    // initialises function-local statics once, even with concurrent callers.
    static LinuxWorkspace workspace;
    return workspace;
}

std::optional<fs::path> LinuxWorkspace::applicationLocation(std::string_view bundleID) {
    // Checking the identifier first keeps the joined file name inside each folder.
    if (!isIdentifier(bundleID)) return std::nullopt;
    for (const auto& folder : applicationFolders()) {
        fs::path entry = folder / (std::string(bundleID) + ".desktop");
        struct stat st {};
        // The first folder holding a regular file of that name wins, the user's folder first; stat
        // follows symbolic links, so a link to a regular file counts.
        if (stat(entry.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return entry;
    }
    return std::nullopt;
}

std::optional<pid_t> LinuxWorkspace::runningApplication(std::string_view bundleID) {
    auto entry = applicationLocation(bundleID);
    if (!entry) return std::nullopt;
    auto command = desktopCommand(*entry);
    if (!command) return std::nullopt;
    auto program = resolvedProgram(command->program);
    if (!program) return std::nullopt;
    std::error_code error;
    // Compares by the program's canonical path; a program that cannot be resolved gives nothing.
    fs::path wanted = fs::canonical(*program, error);
    if (error) return std::nullopt;
    uid_t me = getuid();
    std::optional<pid_t> first;
    for (pid_t pid : processes_.allPIDs()) {
        auto process = processes_.open(pid);
        // Only this user's processes count, and zombies are skipped.
        if (!process || process->user() != me) continue;
        auto stat = process->stat();
        if (!stat || stat->state == 'Z' || process->executable() != wanted.string()) continue;
        // Among matches, the lowest process ID is returned, whatever order allPIDs lists them in.
        if (!first || pid < *first) first = pid;
    }
    return first;
}

std::optional<bool> LinuxWorkspace::isRegularApplication(pid_t pid) {
    auto process = processes_.open(pid);
    if (!process) return std::nullopt;
    auto stat = process->stat();
    // A zombie counts as not running.
    if (!stat || stat->state == 'Z') return std::nullopt;
    std::lock_guard lock(display_->mutex);
    // Without a display connection, a live process is reported as not regular rather than unknown.
    if (!display_->open()) return false;
    return display_->guarded([&] { return !display_->windowsOf(pid).empty(); });
}

bool LinuxWorkspace::activate(pid_t pid) {
    std::lock_guard lock(display_->mutex);
    ::Display* display = display_->open();
    // Non-positive IDs are refused before any window is searched.
    if (!display || pid <= 0) return false;
    return display_->guarded([&] {
        auto windows = display_->windowsOf(pid);
        if (windows.empty()) return false;
        Window root = DefaultRootWindow(display);
        // Prefers asking the window manager through _NET_ACTIVE_WINDOW client messages sent to the
        // root window; only when no manager supports that does it map, raise and focus the windows
        // itself.
        if (display_->managerActivates()) {
            Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
            // The last one asked for ends up in front and focused.
            for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
                XEvent event{};
                event.xclient.type = ClientMessage;
                event.xclient.window = *it;
                event.xclient.message_type = active;
                event.xclient.format = 32;
                event.xclient.data.l[0] = 2; // the user asked, as from a task bar
                // CurrentTime stands in for the timestamp of the user's action.
                event.xclient.data.l[1] = CurrentTime;
                XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask,
                           &event);
            }
        } else {
            // Raising in reverse leaves the first window of the list on top, and that window then
            // gets the focus.
            for (auto it = windows.rbegin(); it != windows.rend(); ++it)
                XMapRaised(display, *it);
            XSetInputFocus(display, windows.front(), RevertToParent, CurrentTime);
        }
        return true;
    });
}

void LinuxWorkspace::openApplication(const fs::path& location,
                                     std::function<void(bool launched)> completion) {
    // The launch runs synchronously, so completion is called on the calling thread before this
    // returns. launched is true only when the command parses, its program resolves and
    // startDetached returns true.
    bool launched = false;
    if (auto command = desktopCommand(location))
        if (auto program = resolvedProgram(command->program))
            launched = startDetached(*program, command->arguments);
    if (completion) completion(launched);
}

bool LinuxWorkspace::openURL(const std::string& url) {
    if (url.empty() || url[0] == '-') return false; // never an option of the opener
    return startDetached(urlOpener, {url});
}

void LinuxWorkspace::beep() {
    std::lock_guard lock(display_->mutex);
    if (::Display* display = display_->open()) {
        // Rings at the bell's base volume (percent 0); the flush sends the request at once.
        // Without a display, nothing happens.
        XBell(display, 0);
        XFlush(display);
    }
}

} // namespace ulmar::platform
