/*
 * Tests setFloatingPanelHints against a real X server started through XvfbServer. The test first
 * gives the window one state of its own, then applies the hints and reads the window's atom
 * properties back as names. It skips when Xvfb cannot run.
 */
#include "Platform/WindowHints.h"

#include "Support/Xvfb.h"

#include <gtest/gtest.h>
// After gtest: X11's macros (None, Bool) clash with it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <set>
#include <string>

using namespace ulmar;

namespace {

// Reads up to 64 atoms of an ATOM-typed property and turns them into names; a missing property or
// a failed request gives an empty set. Each name and the data buffer are Xlib allocations,
// released with XFree.
std::set<std::string> atomNames(Display* display, Window window, const char* property) {
    Atom type;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::set<std::string> names;
    if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 64, False,
                           XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data) {
        auto* atoms = reinterpret_cast<Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            char* name = XGetAtomName(display, atoms[i]);
            names.insert(name);
            XFree(name);
        }
    }
    if (data) XFree(data);
    return names;
}

} // namespace

TEST(WindowHints, APanelStaysAboveOnEveryDesktopAndOutOfTaskBars) {
    test::XvfbServer server;
    if (!server.running()) GTEST_SKIP() << "no Xvfb";
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 40, 20, 0, 0, 0);
    // A state set beforehand shows that the hints add to _NET_WM_STATE instead of replacing it.
    Atom modal = XInternAtom(display, "_NET_WM_STATE_MODAL", False);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&modal), 1);

    platform::setFloatingPanelHints(display, window);
    platform::setFloatingPanelHints(nullptr, window); // no display: nothing happens

    EXPECT_EQ(
        atomNames(display, window, "_NET_WM_STATE"),
        (std::set<std::string>{"_NET_WM_STATE_MODAL", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY",
                               "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}));
    // The window type ends up with utility as its only value.
    EXPECT_EQ(atomNames(display, window, "_NET_WM_WINDOW_TYPE"),
              std::set<std::string>{"_NET_WM_WINDOW_TYPE_UTILITY"});
    XCloseDisplay(display);
}
