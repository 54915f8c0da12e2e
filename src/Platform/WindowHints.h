#pragma once

namespace ulmar::platform {

/// Marks an X11 window as a floating panel before it is first shown: kept above other windows,
/// on every desktop, and out of task bars and pagers. `display` is the Xlib display of the
/// connection that made the window (so the change follows its own requests); does nothing
/// when it is null.
void setFloatingPanelHints(void* display, unsigned long window);

} // namespace ulmar::platform
