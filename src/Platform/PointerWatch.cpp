#include "Platform/PointerWatch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <poll.h>
#include <vector>

namespace ulmar::platform {

namespace {

constexpr int leftButton = 1;
constexpr int rightButton = 3;
/// How long to wait for the drag source to list its types.
constexpr auto typesWait = std::chrono::milliseconds(200);
/// A type list longer than this is cut: it is only searched for one type.
constexpr long typeLimit = 1024;

} // namespace

struct X11PointerWatch::Connection {
    Display* display = nullptr;
    bool tried = false;
    int inputOpcode = 0;
    int fixesEventBase = 0;
    Window root = 0;
    Window helper = 0; ///< unmapped; receives the drag source's answers
    Atom dndSelection = 0, dndTypeList = 0, targets = 0, uriList = 0, answer = 0;
    std::uint64_t changes = 0;
    bool leftHeld = false;
    std::optional<std::pair<std::uint64_t, bool>> files; ///< the answer for one change count

    ~Connection() {
        if (!display) return;
        if (helper) XDestroyWindow(display, helper);
        XCloseDisplay(display);
    }

    Display* open() {
        if (tried) return display;
        tried = true;
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name) return nullptr;
        display = XOpenDisplay(name);
        if (!display) return nullptr;
        int event = 0, error = 0, fixesError = 0;
        int major = 2, minor = 2; // 2.1 and later deliver raw events during other grabs
        if (!XQueryExtension(display, "XInputExtension", &inputOpcode, &event, &error) ||
            XIQueryVersion(display, &major, &minor) != Success ||
            !XFixesQueryExtension(display, &fixesEventBase, &fixesError)) {
            XCloseDisplay(display);
            display = nullptr;
            return nullptr;
        }
        root = DefaultRootWindow(display);
        dndSelection = XInternAtom(display, "XdndSelection", False);
        dndTypeList = XInternAtom(display, "XdndTypeList", False);
        targets = XInternAtom(display, "TARGETS", False);
        uriList = XInternAtom(display, "text/uri-list", False);
        answer = XInternAtom(display, "ULMAR_DRAG_TYPES", False);
        helper = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
        XFixesSelectSelectionInput(display, root, dndSelection, XFixesSetSelectionOwnerNotifyMask);
        selectRaw(false);
        return display;
    }

    /// Motion is asked for only while the left button is held, so moving the pointer about
    /// does not wake the program.
    void selectRaw(bool motion) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
        if (motion) XISetMask(bits, XI_RawMotion);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(display, root, &mask, 1);
        XFlush(display);
    }

    /// The atoms of a property of type ATOM, or nothing when it is absent.
    std::optional<std::vector<Atom>> atoms(Window window, Atom property) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<std::vector<Atom>> result;
        if (XGetWindowProperty(display, window, property, 0, typeLimit, False, XA_ATOM, &type,
                               &format, &count, &after, &data) == Success &&
            data && type == XA_ATOM && format == 32) {
            auto* list = reinterpret_cast<Atom*>(data);
            result.emplace(list, list + count);
        }
        if (data) XFree(data);
        return result;
    }

    /// The types the drag source offers: its type list, else its answer to TARGETS.
    std::vector<Atom> dragTypes() {
        Window owner = XGetSelectionOwner(display, dndSelection);
        if (owner == None) return {};
        if (auto listed = atoms(owner, dndTypeList)) return *listed;
        XDeleteProperty(display, helper, answer);
        XConvertSelection(display, dndSelection, targets, answer, helper, CurrentTime);
        XFlush(display);
        auto deadline = std::chrono::steady_clock::now() + typesWait;
        XEvent event;
        while (!XCheckTypedWindowEvent(display, helper, SelectionNotify, &event)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
            poll(&descriptor, 1, static_cast<int>(left.count()));
            XPending(display); // reads what arrived into the queue
        }
        if (event.xselection.property == None) return {};
        return atoms(helper, answer).value_or(std::vector<Atom>{});
    }
};

X11PointerWatch::X11PointerWatch() : connection_(std::make_unique<Connection>()) {}
X11PointerWatch::~X11PointerWatch() = default;

X11PointerWatch& X11PointerWatch::shared() {
    static auto* watch = new X11PointerWatch();
    return *watch;
}

void X11PointerWatch::setHandler(Handler handler) {
    handler_ = std::move(handler);
}

int X11PointerWatch::eventDescriptor() {
    Display* display = connection_->open();
    return display ? ConnectionNumber(display) : -1;
}

void X11PointerWatch::dispatch() {
    Display* display = connection_->open();
    if (!display) return;
    auto& c = *connection_;
    bool dragged = false; // motion is reported once per batch
    auto flushDrag = [&] {
        if (dragged && handler_) handler_(Event::leftDragged);
        dragged = false;
    };
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == c.fixesEventBase + XFixesSelectionNotify) {
            ++c.changes;
            continue;
        }
        if (event.type != GenericEvent || event.xcookie.extension != c.inputOpcode ||
            !XGetEventData(display, &event.xcookie))
            continue;
        auto* raw = static_cast<XIRawEvent*>(event.xcookie.data);
        int type = event.xcookie.evtype;
        int button = raw->detail;
        XFreeEventData(display, &event.xcookie);
        if (type == XI_RawMotion) {
            dragged = c.leftHeld;
            continue;
        }
        flushDrag();
        if (type == XI_RawButtonPress && button == leftButton) {
            c.leftHeld = true;
            c.selectRaw(true);
            if (handler_) handler_(Event::leftDown);
        } else if (type == XI_RawButtonPress && button == rightButton) {
            if (handler_) handler_(Event::rightDown);
        } else if (type == XI_RawButtonRelease && button == leftButton) {
            c.leftHeld = false;
            c.selectRaw(false);
        }
    }
    flushDrag();
}

std::uint64_t X11PointerWatch::dragChangeCount() {
    return connection_->open() ? connection_->changes : 0;
}

bool X11PointerWatch::dragOffersFiles() {
    auto& c = *connection_;
    if (!c.open()) return false;
    if (c.files && c.files->first == c.changes) return c.files->second;
    bool offers = false;
    for (Atom type : c.dragTypes())
        if (type == c.uriList) offers = true;
    c.files = {c.changes, offers};
    return offers;
}

} // namespace ulmar::platform
