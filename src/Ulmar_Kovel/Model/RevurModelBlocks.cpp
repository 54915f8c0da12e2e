/*
 * Small user actions on the panel model: each changes published state or a stored file, then
 * refreshes so the panel shows the result.
 */
#include "Ulmar_Kovel/Model/RevurModel.h"

#include "BrennCore/DevWatch/TestFlightWatches.h"

namespace ulmar {

void RevurModel::setNote(std::string text) {
    publish(&RevurState::note, std::move(text));
}

void RevurModel::switchToLatin() {
    const auto& system = s_.system.services();
    // A failed switch only beeps; the refresh runs either way.
    if (!system.keyboard.selectLatin()) system.workspace.beep();
    refreshFast();
}

void RevurModel::hideMeetingNow(const std::string& id) {
    hideMeeting(id);
    s_.calendar.forget(); // the next read asks the store, not the kept answer
    refreshFast();
}

void RevurModel::stopWatching(const std::string& bundleID) {
    // The removal is stamped with now() and written to the watch file in the data folder.
    TestFlightWatches::remove(bundleID, now(), TestFlightWatches::fileURL(s_.dataFolder));
    refresh(false);
}

} // namespace ulmar
