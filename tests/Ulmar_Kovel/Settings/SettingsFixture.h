#pragma once

#include "Platform/Fakes/FakeCalendarStore.h"
#include "SessionCore/Permissions/PermissionHook.h"
#include "Shell/RuntimeFixture.h"
#include "Ulmar_Kovel/Model/RevurCalendar.h"
#include "Ulmar_Kovel/Model/RevurSettings.h"
#include "Ulmar_Kovel/Settings/RevurSettingsView.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ulmar::test {

/// The revur model as the settings form sees it: a state the test sets, counted calls, and
/// the hook state read from the test's own Claude Code settings file.
struct FakeRevurModel {
    RevurState state;
    int refreshes = 0;
    int hookReads = 0;
    std::string executable;
    std::filesystem::path hookSettings;

    RevurSettingsView::Model link() {
        return {.state = [this]() -> const RevurState& { return state; },
                .refreshFast = [this] { ++refreshes; },
                .readHookState =
                    [this] {
                        ++hookReads;
                        state.hook = PermissionHook::state(executable, hookSettings);
                    }};
    }
};

/// The settings form on the runtime fixture: settings in the test's preferences, a calendar
/// store made of fields, Shortcuts listed by the test, and its own Claude Code settings file.
struct SettingsFixture : RuntimeFixture {
    platform::FakeCalendarStore::State store;
    RevurCalendar calendar{[this] { return std::make_unique<platform::FakeCalendarStore>(store); },
                           main, ""};
    std::unique_ptr<RevurSettings> settings;
    FakeRevurModel model;
    std::vector<std::string> shortcutList;
    int shortcutListings = 0;
    std::optional<std::string> executable;

    void makeSettings(RevurSettings::Companion companion = {}) {
        make();
        settings = std::make_unique<RevurSettings>(standard, [companion] { return companion; });
        model.executable = (temp / "bin/ulmar-kovel").string();
        model.hookSettings = temp / "home/.claude/settings.json";
        executable = model.executable;
    }

    RevurSettingsView::Services services() {
        return {.settings = *settings,
                .model = model.link(),
                .calendar = calendar,
                .shortcutNames =
                    [this] {
                        ++shortcutListings;
                        return shortcutList;
                    },
                .background = background,
                .main = main,
                .workspace = workspace,
                .executablePath = [this] { return executable; },
                .hookSettings = model.hookSettings,
                .runtime = *runtime,
                .phone = {},
                .openPhoneSheet = {},
                .companionPage = "https://updates.example.com/apps/brenn/",
                .home = (temp / "home").string()};
    }

    std::unique_ptr<RevurSettingsView> form(std::vector<SettingsForm::Display> screens = {},
                                            bool showAll = false) {
        return std::make_unique<RevurSettingsView>(services(), std::move(screens), showAll);
    }

    void setBlocks(std::set<RevurBlock> blocks) {
        settings->setBlocks(std::move(blocks));
        QCoreApplication::processEvents();
    }

    static QCheckBox* toggle(QWidget& form, const QString& name) {
        return form.findChild<QCheckBox*>(name);
    }
};

} // namespace ulmar::test
