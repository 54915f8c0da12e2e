#pragma once

#include "BrennCore/Audio/AudioDevices.h"
#include "BrennCore/DevWatch/ListeningPorts.h"
#include "BrennCore/Notices/RevurTimer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ulmar {

class RevurModel;

/// What the blocks' buttons do. The open panel fills it from the model and the shell; a
/// missing entry makes its button do nothing.
struct BlockActions {
    std::function<void()> onAct; ///< the panel's after-action: it collapses
    std::function<void()> takeKeyFocus;
    /// Hides a meeting until the program restarts and reads the calendar again.
    std::function<void(const std::string& id)> hideMeeting;
    std::function<void(const std::string& url)> openURL;
    std::function<void()> openPrivacySettings;
    std::function<void(RevurTimer::Kind kind, std::int64_t minutes)> startTimer;
    std::function<void()> stopTimer;
    std::function<void()> dismissTimer;
    std::function<void(bool mute)> muteMicrophones;
    std::function<void()> switchToLatin;
    std::function<void(std::uint32_t id, AudioDevices::Direction direction)> setDefaultDevice;
    std::function<void(std::string_view command)> sendPlayerCommand;
    std::function<void(const std::string& name)> runShortcut;
    /// The note's new text, already cut to its limit.
    std::function<void(const std::string& text)> editNote;
    std::function<void(bool on)> setTimerSound;
    std::function<void(const std::string& bundleID)> stopWatching;
    std::function<void(const std::string& udid, const std::string& name)> shutDownSimulator;
    std::function<void(const ListeningPort& port)> stopPort;
    std::function<void(std::int64_t port)> openLocalPort;
    std::function<void(const std::string& url)> openPullRequest;

    /// What the panel around the blocks gives them.
    struct Panel {
        std::function<void()> onAct;
        std::function<void()> takeKeyFocus;
        std::function<void(std::int64_t port)> openLocalPort;
        std::function<void(const std::string& url)> openPullRequest;
        bool previewing = false; ///< a design preview writes no file
    };
    /// The model's operations behind the buttons.
    static BlockActions forModel(RevurModel& model, Panel panel);

    /// Runs an entry when it is there.
    template <class F, class... A> static void run(const F& action, A&&... arguments) {
        if (action) action(std::forward<A>(arguments)...);
    }
};

} // namespace ulmar
