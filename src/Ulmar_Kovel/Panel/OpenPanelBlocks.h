#pragma once

#include "Ulmar_Kovel/Panel/OpenPanel.h"

namespace ulmar {

class RevurModel;

/// Fills the open panel's slots for the block views with the model's blocks. A block's view is
/// made once per panel and kept across the panel's rebuilds, fed the current state each time,
/// so that the note keeps its cursor and a port keeps its arming while the model refreshes.
void attachBlockViews(OpenPanel::Services& services, RevurModel& model, RevurExpandedView& panel);

} // namespace ulmar
