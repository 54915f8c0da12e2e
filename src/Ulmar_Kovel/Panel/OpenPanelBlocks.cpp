/*
 * Supplies the open panel's three view makers from the model. A `BlockViews` object, parented to
 * the panel widget, keeps one guarded view per block entry; each `blockView` call reuses that view
 * if it still exists or makes it, then feeds it the current state and marks it with `keptProperty`
 * so a rebuild hides it instead of deleting it. The meeting row, the sparkline and the timer menu
 * are made afresh on each call. Every maker checks a guard on the `BlockViews` object, so the
 * block view and timer menu makers return null once it has been deleted with the panel.
 */
#include "Ulmar_Kovel/Panel/OpenPanelBlocks.h"

#include "Platform/Calendar.h"
#include "Ulmar_Kovel/Blocks/BlockActions.h"
#include "Ulmar_Kovel/Blocks/BlockWidgets.h"
#include "Ulmar_Kovel/CompanionCommands.h"
#include "Ulmar_Kovel/Model/RevurModel.h"
#include "Ulmar_Kovel/Panel/RevurShell.h"

#include <QPointer>
#include <map>
#include <memory>

namespace ulmar {

namespace {

using Entry = BlockList::Entry;

/// The kept views of one open panel; dies with the panel.
class BlockViews final : public QObject {
public:
    // Parenting to the panel means Qt deletes this object, and with it the map of kept views, when
    // the panel goes.
    BlockViews(RevurModel& model, QWidget& panel) : QObject(&panel), model_(model) {}

    // Returns null for an entry that `make` does not handle, or for the meeting entry while no
    // meeting is soon; the caller then draws nothing for that entry.
    QWidget* view(Entry entry, const RevurExpandedView::Actions& panel) {
        const RevurState& state = model_.state();
        BlockActions actions = actionsFor(panel);
        if (entry == Entry::meeting) // one row per meeting, made afresh
            return state.agenda.soon ? new MeetingRowWidget(*state.agenda.soon, state.now, actions)
                                     : nullptr;
        // `operator[]` inserts an empty guard the first time an entry is asked for; the guard
        // turns null when its view is deleted elsewhere, so the next call makes a new one.
        QPointer<QWidget>& kept = views_[entry];
        // For an entry `make` does not know, the guard stays null in the map and every later call
        // tries `make` again.
        if (!kept) kept = make(entry, actions);
        if (!kept) return nullptr;
        // Feeding happens on every call, for new and reused views alike, so a kept view always
        // shows the state of this rebuild.
        feed(entry, kept);
        kept->setProperty(OpenPanel::keptProperty, true);
        // Undoes the hiding a rebuild applied when it took this view out of the column.
        kept->show();
        return kept;
    }

    BlockActions actionsFor(const RevurExpandedView::Actions& panel) {
        return BlockActions::forModel(
            model_, {.onAct = panel.onAct,
                     .takeKeyFocus = [] { RevurShell::shared().takeKeyFocus(); },
                     .openLocalPort =
                         [this](std::int64_t port) {
                             model_.services().system.services().workspace.openURL(
                                 "http://localhost:" + std::to_string(port));
                         },
                     .openPullRequest =
                         [](const std::string& address) {
                             CompanionCommands::shared().openPullRequest(address);
                         },
                     .previewing = false});
    }

private:
    // Only the entries listed here get a kept view; the scripts and macs widgets take no actions,
    // and any other entry gets null.
    static QWidget* make(Entry entry, const BlockActions& actions) {
        switch (entry) {
        case Entry::calendar:
            return new CalendarBlockWidget(actions, platform::Calendar::current());
        case Entry::systemLines:
            return new SystemLinesWidget(actions);
        case Entry::sound:
            return new SoundBlockWidget(actions);
        case Entry::shortcuts:
            return new ShortcutsBlockWidget(actions);
        case Entry::note:
            return new NoteBlockWidget(actions);
        case Entry::scripts:
            return new ScriptsBlockWidget;
        case Entry::dev:
            return new DevBlockWidget(actions);
        case Entry::github:
            return new GitHubBlockWidget(actions);
        case Entry::macs:
            return new MacsBlockWidget;
        default:
            return nullptr;
        }
    }

    // The static casts hold because a view in the map under an entry was only ever made by `make`
    // for that same entry.
    void feed(Entry entry, QWidget* view) {
        const RevurState& state = model_.state();
        const RevurSettings& settings = model_.settings();
        switch (entry) {
        case Entry::calendar:
            static_cast<CalendarBlockWidget*>(view)->setState(state);
            break;
        case Entry::systemLines:
            static_cast<SystemLinesWidget*>(view)->setState(state);
            break;
        case Entry::sound:
            // Sound is the one block that also gets the settings and the audio device's battery.
            static_cast<SoundBlockWidget*>(view)->setState(state, settings,
                                                           model_.audioDeviceBattery());
            break;
        case Entry::shortcuts:
            static_cast<ShortcutsBlockWidget*>(view)->setState(state, settings);
            break;
        case Entry::note:
            static_cast<NoteBlockWidget*>(view)->setState(state);
            break;
        case Entry::scripts:
            static_cast<ScriptsBlockWidget*>(view)->setState(state);
            break;
        case Entry::dev:
            static_cast<DevBlockWidget*>(view)->setState(state);
            break;
        case Entry::github:
            static_cast<GitHubBlockWidget*>(view)->setState(state);
            break;
        case Entry::macs:
            static_cast<MacsBlockWidget*>(view)->setState(state);
            break;
        default:
            break;
        }
    }

    RevurModel& model_;
    std::map<Entry, QPointer<QWidget>> views_;
};

} // namespace

void attachBlockViews(OpenPanel::Services& services, RevurModel& model, RevurExpandedView& panel) {
    // Nothing in `services` owns this object; the lambdas hold only the guard, so a call after the
    // panel is gone sees it null.
    auto* views = new BlockViews(model, panel);
    QPointer<BlockViews> alive(views);
    services.blockView = [alive](Entry entry, const RevurExpandedView::Actions& actions) {
        return alive ? alive->view(entry, actions) : nullptr;
    };
    // The sparkline keeps no state between rebuilds, so a new one is made on each call.
    services.sparkView = [](const std::vector<AIQuotaHistory::Point>& points, Date now) {
        return static_cast<QWidget*>(new QuotaSparkWidget(points, now));
    };
    // Each call builds a new menu from the panel's current actions, the model's state and the
    // timer sound setting.
    services.timerMenu = [alive, &model, &panel]() -> QWidget* {
        if (!alive) return nullptr;
        auto* menu = new TimerMenuWidget(alive->actionsFor(panel.actions()));
        menu->setState(model.state(), model.settings().timerSound());
        return menu;
    };
}

} // namespace ulmar
