/*
 * Builds the process's one RevurShell and connects its services to the shared model, its settings,
 * the X11 pointer watch and hot keys, the main-thread executor, companion commands and the
 * settings window. Model::of turns a RevurModel into the callback set the shell reads. Each of
 * those callbacks holds a reference to the model, so the model must outlive the shell. The
 * fillOpenPanel hook gives every new open panel its block views and an OpenPanel, whose notice
 * buttons lead to openPanelNoticeSinks.
 */
#include "Platform/PointerWatch.h"
#include "Ulmar_Kovel/CompanionCommands.h"
#include "Ulmar_Kovel/Model/RevurDerived.h"
#include "Ulmar_Kovel/Model/RevurModel.h"
#include "Ulmar_Kovel/Panel/OpenPanel.h"
#include "Ulmar_Kovel/Panel/OpenPanelBlocks.h"
#include "Ulmar_Kovel/Panel/RevurShell.h"
#include "Ulmar_Kovel/Settings/RevurSettingsWindow.h"
#include "Ulmar_Kovel/Shell/HotKeyHook.h"
#include "Ulmar_Kovel/Shell/MainThreadExecutor.h"

namespace ulmar {

namespace {

/// Where the open panel's notice buttons lead.
NoticeActionSinks openPanelNoticeSinks() {
    return NoticeActionSinks{
        .sendCompanionCommand =
            [](const std::string& text) { CompanionCommands::shared().sendCompanionCommand(text); },
        .netGuard = [](bool resume) { RevurModel::shared().sendNetGuardCommand(resume); },
        .openPullRequest =
            [](const std::string& address) {
                CompanionCommands::shared().openPullRequest(address);
            },
        .showSettings = [] { RevurSettingsWindow::shared().show(); },
    };
}

} // namespace

// Every lambda captures `model` by reference. closedHasContent is recomputed from the model's
// current state and settings on each call; nothing is cached.
RevurShell::Model RevurShell::Model::of(RevurModel& model) {
    return Model{
        .state = [&model]() -> const RevurState& { return model.state(); },
        .expanded = [&model] { return model.expanded(); },
        .setExpanded = [&model](bool open) { model.setExpanded(open); },
        .refresh = [&model](bool force) { model.refresh(force); },
        .closedHasContent =
            [&model] { return derived::closedHasContent(model.state(), model.settings()); },
        .observe =
            [&model](QObject* context, std::function<void()> callback) {
                // The connection is tied to `context`. When that object is destroyed Qt drops the
                // connection, and the callbacks stop.
                QObject::connect(&model, &RevurModel::changed, context, std::move(callback));
            },
    };
}

RevurShell& RevurShell::shared() {
    // The lambda runs only on the first call, so the shell is built once and later calls return
    // that same object.
    static auto* shell = [] {
        auto& model = RevurModel::shared();
        // Empty screens and cursor fall back to the desktop's screens and the real cursor, as
        // Services describes.
        return new RevurShell(Services{
            .model = Model::of(model),
            .settings = model.settings(),
            .standard = platform::Defaults::standard(),
            .main = MainThreadExecutor::shared(),
            .pointer = platform::X11PointerWatch::shared(),
            .keys = platform::X11HotKeys::shared(),
            .installHotKeyHandler =
                [](std::function<void(std::uint32_t)> callback) {
                    installHotKeyHandler(std::move(callback));
                },
            .screens = {},
            .cursor = {},
            .showSettings = [] { RevurSettingsWindow::shared().show(); },
            .openSession =
                [](const LiveProgress::Item& item) {
                    CompanionCommands::shared().openSession(item);
                },
            .sendCompanionCommand =
                [](const std::string& text) {
                    CompanionCommands::shared().sendCompanionCommand(text);
                },
            .reduceMotion = {},
            .fillOpenPanel =
                [](RevurExpandedView& view) {
                    // Each open panel gets new services and new notice sinks. The drop callback
                    // goes back through shared(), so files dropped on that panel reach this same
                    // shell and keep it open.
                    auto services =
                        OpenPanel::systemServices(RevurModel::shared(), openPanelNoticeSinks(),
                                                  [] { RevurShell::shared().keepOpenForDrop(); });
                    attachBlockViews(services, RevurModel::shared(), view);
                    new OpenPanel(view, std::move(services));
                },
        }); // lives as long as the process
    }();
    return *shell;
}

} // namespace ulmar
