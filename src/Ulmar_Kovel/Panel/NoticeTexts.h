#pragma once

// The face of a notice: its sentence, short title, symbol, colour and button. Plain functions
// of the notice (and, for two kinds, of what the companion program is).

#include "BrennCore/Notices/RevurNotice.h"
#include "Ulmar_Kovel/Panel/RevurPalette.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ulmar {

/// The full sentence of the notice's row.
std::string noticeText(const RevurNotice& notice);
/// The closed panel's short title.
std::string noticeShortTitle(const RevurNotice& notice);
/// The name of the notice's symbol (see `statusSymbol`).
std::string_view noticeSymbol(const RevurNotice& notice);
RevurPalette::Colour noticeColor(const RevurNotice& notice);

/// Where a notice's button leads.
struct NoticeAction {
    enum class Operation {
        overview,
        queue,
        quitSuggestion,
        cleanup,
        updates,
        power,
        access,
        otherMacs,
        resumeTask, ///< the paused task named by `ref`
        pauseGuard, ///< the network guard for 15 minutes
        resumeGuard,
        openPullRequest, ///< the address in `ref`
        settingsWindow,  ///< this program's own settings
    };

    std::string label;
    std::string tooltip;
    Operation operation = Operation::overview;
    std::string ref;
    bool operator==(const NoticeAction&) const = default;

    /// The text sent to the companion program, or nothing when the operation is not a
    /// companion command.
    std::optional<std::string> companionCommand() const;
};

/// The notice's button, or nothing. `veskoTalks`: the companion serves commands;
/// `veskoInstalled`: it is installed.
std::optional<NoticeAction> noticeAction(const RevurNotice& notice, bool veskoTalks,
                                         bool veskoInstalled);

/// What a notice's row shows: symbol, sentence and, where allowed, the button.
struct NoticeRowFace {
    std::string_view symbol;
    RevurPalette::Colour symbolColour;
    std::string text;
    RevurPalette::Colour textColour; ///< white for warnings and critical notices
    std::optional<NoticeAction> action;
};
/// `withAction`: the row may show a button at all (not in the queue block).
NoticeRowFace noticeRowFace(const RevurNotice& notice, bool withAction, bool veskoTalks,
                            bool veskoInstalled);

/// Where the buttons' operations go.
struct NoticeActionSinks {
    std::function<void(const std::string&)> sendCompanionCommand;
    std::function<void(bool resume)> netGuard; ///< pause for 15 minutes, or resume
    std::function<void(const std::string&)> openPullRequest;
    std::function<void()> showSettings;
};
void runNoticeAction(const NoticeAction& action, const NoticeActionSinks& sinks);

} // namespace ulmar
