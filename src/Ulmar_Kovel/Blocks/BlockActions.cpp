/*
 * Builds the blocks' button actions from a panel's callbacks and from lambdas that call into the
 * model. Four entries are taken from the panel as given, and the rest capture a raw model pointer,
 * so the model must outlive the returned actions.
 */
#include "Ulmar_Kovel/Blocks/BlockActions.h"

#include "Ulmar_Kovel/Model/RevurModel.h"

namespace ulmar {

BlockActions BlockActions::forModel(RevurModel& model, Panel panel) {
    BlockActions a;
    RevurModel* m = &model;
    a.onAct = panel.onAct;
    a.takeKeyFocus = panel.takeKeyFocus;
    a.openLocalPort = panel.openLocalPort;
    a.openPullRequest = panel.openPullRequest;
    a.hideMeeting = [m](const std::string& id) { m->hideMeetingNow(id); };
    a.openURL = [m](const std::string& url) {
        m->services().system.services().workspace.openURL(url); // the result is not checked
    };
    // The desktop has no privacy pane for calendars: the button only collapses the panel.
    a.startTimer = [m](RevurTimer::Kind kind, std::int64_t minutes) {
        m->startTimer(kind, minutes);
    };
    a.stopTimer = [m] { m->clearTimer(); };
    a.dismissTimer = [m] { m->clearTimerDone(); };
    a.muteMicrophones = [m](bool mute) { m->muteMicrophones(mute); };
    a.switchToLatin = [m] { m->switchToLatin(); };
    a.setDefaultDevice = [m](std::uint32_t id, AudioDevices::Direction direction) {
        m->chooseSoundDevice(id, direction);
    };
    a.sendPlayerCommand = [m](std::string_view command) { m->sendPlayerCommand(command); };
    a.runShortcut = [m](const std::string& name) { m->startShortcut(name); };
    // The preview flag is copied into the lambda when it is built. After setNote, the model's
    // stored note, not the argument, is written out, and a preview skips the write.
    a.editNote = [m, previewing = panel.previewing](const std::string& text) {
        m->setNote(text);
        if (!previewing) m->services().system.writeNote(m->state().note);
    };
    a.setTimerSound = [m](bool on) { m->settings().setTimerSound(on); };
    a.stopWatching = [m](const std::string& bundleID) { m->stopWatching(bundleID); };
    a.shutDownSimulator = [m](const std::string& udid, const std::string& name) {
        m->shutDownSimulator(udid, name);
    };
    a.stopPort = [m](const ListeningPort& port) { m->stopPort(port); };
    return a;
}

} // namespace ulmar
