#pragma once

namespace ulmar::platform {

/// Marks an X11 window as a floating panel before it is first shown: kept above other windows,
/// on every desktop, and out of task bars and pagers. `display` is the Xlib display of the
/// connection that made the window (so the change follows its own requests); does nothing
/// when it is null.
void setFloatingPanelHints(void* display, unsigned long window);

/// Whether the window manager may give the window the keyboard (the input field of its
/// hints); a floating panel takes it only when it asks. Does nothing when `display` is null.
void setTakesInput(void* display, unsigned long window, bool takes);

} // namespace ulmar::platform
