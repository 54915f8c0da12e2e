#include "Platform/PointerWatch.h"

#include "Support/ScopedEnv.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>
// After gtest: X11's macros (None, Bool) clash with it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

using namespace ulmar;

namespace {

/// Another program on the display that starts drags: it takes the drag selection and lists
/// the types it offers on its window.
struct DragSource {
    Display* display;
    Window window;
    explicit DragSource(const std::string& name)
        : display(XOpenDisplay(name.c_str())),
          window(XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)) {}
    ~DragSource() { XCloseDisplay(display); }

    void start(const std::vector<const char*>& types) {
        std::vector<Atom> atoms;
        for (const char* type : types)
            atoms.push_back(XInternAtom(display, type, False));
        XChangeProperty(display, window, XInternAtom(display, "XdndTypeList", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(atoms.data()),
                        static_cast<int>(atoms.size()));
        XSetSelectionOwner(display, XInternAtom(display, "XdndSelection", False), window,
                           CurrentTime);
        XSync(display, False);
    }
};

/// Reads what arrives, as the program's event loop would, until the count moves on.
void settle(platform::X11PointerWatch& watch, std::uint64_t count) {
    for (int i = 0; i < 20 && watch.dragChangeCount() < count; ++i) {
        pollfd descriptor{watch.eventDescriptor(), POLLIN, 0};
        poll(&descriptor, 1, 100);
        watch.dispatch();
    }
}

} // namespace

TEST(PointerWatch, WithoutADisplayNothingIsReported) {
    test::ScopedEnv none("DISPLAY", "");
    platform::X11PointerWatch watch;
    EXPECT_EQ(watch.eventDescriptor(), -1);
    watch.dispatch();
    EXPECT_EQ(watch.dragChangeCount(), 0u);
    EXPECT_FALSE(watch.dragOffersFiles());
}

TEST(PointerWatch, EachNewDragIsCountedAndItsFilesSeen) {
    test::XvfbServer server;
    if (!server.running()) GTEST_SKIP() << "no Xvfb";
    test::ScopedEnv display("DISPLAY", server.name());
    platform::X11PointerWatch watch;
    ASSERT_GE(watch.eventDescriptor(), 0);
    EXPECT_FALSE(watch.dragOffersFiles()); // no drag at all

    DragSource source(server.name());
    source.start({"text/plain", "UTF8_STRING", "TEXT", "STRING"});
    settle(watch, 1);
    EXPECT_EQ(watch.dragChangeCount(), 1u);
    EXPECT_FALSE(watch.dragOffersFiles());

    source.start({"text/uri-list", "text/plain", "x-special/gnome-icon-list", "STRING"});
    settle(watch, 2);
    EXPECT_EQ(watch.dragChangeCount(), 2u);
    EXPECT_TRUE(watch.dragOffersFiles());
}
