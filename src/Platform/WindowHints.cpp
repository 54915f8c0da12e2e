/*
 * Sets window-manager hints on an X11 window through Xlib. One function merges four EWMH state
 * atoms into the window's current _NET_WM_STATE list and sets its type to utility; the other sets
 * the input field of its WM hints. Both take the display as an untyped handle, return early on a
 * null display or window zero, and flush so the requests go out at once.
 */
#include "Platform/WindowHints.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <vector>

namespace ulmar::platform {

void setFloatingPanelHints(void* displayHandle, unsigned long window) {
    auto* display = static_cast<Display*>(displayHandle);
    if (!display || !window) return;
    Atom stateAtom = XInternAtom(display, "_NET_WM_STATE", False);
    std::vector<Atom> states;
    // Keep what the toolkit has set already.
    Atom type;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads at most 64 atoms, since the length is counted in 32-bit units; a missing property or
    // one in another format leaves states empty, so only the four atoms below are written.
    if (XGetWindowProperty(display, window, stateAtom, 0, 64, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32) {
        auto* atoms = reinterpret_cast<Atom*>(data);
        states.assign(atoms, atoms + count);
    }
    if (data) XFree(data);
    for (const char* name : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY",
                             "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        Atom atom = XInternAtom(display, name, False);
        // Adds each atom once, so repeated calls write no duplicates; a window already marked
        // ABOVE ends with four entries, not five.
        if (std::find(states.begin(), states.end(), atom) == states.end()) states.push_back(atom);
    }
    XChangeProperty(display, window, stateAtom, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.data()),
                    static_cast<int>(states.size()));
    Atom utility = XInternAtom(display, "_NET_WM_WINDOW_TYPE_UTILITY", False);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM,
                    32, PropModeReplace, reinterpret_cast<const unsigned char*>(&utility), 1);
    XFlush(display);
}

void setTakesInput(void* displayHandle, unsigned long window, bool takes) {
    auto* display = static_cast<Display*>(displayHandle);
    if (!display || !window) return;
    XWMHints* hints = XGetWMHints(display, window);
    XWMHints fresh{};
    // Edits the existing hints when there are any so their other fields and flags survive;
    // otherwise starts from all-zero hints with only the input flag set.
    XWMHints* target = hints ? hints : &fresh;
    target->flags |= InputHint;
    target->input = takes ? True : False;
    XSetWMHints(display, window, target);
    if (hints) XFree(hints);
    XFlush(display);
}

} // namespace ulmar::platform
