#pragma once

#include "BrennCore/Store/Executor.h"
#include "Platform/Workspace.h"
#include "Ulmar_Kovel/Model/RevurCalendar.h"
#include "Ulmar_Kovel/Model/RevurSettings.h"
#include "Ulmar_Kovel/Model/RevurState.h"
#include "Ulmar_Kovel/Phone/RevurPhoneRow.h"
#include "Ulmar_Kovel/Settings/SettingsForm.h"

#include <QWidget>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ulmar {

class ModuleRuntime;
class SymbolLine;

/// The settings form: every section, each control writing its panel setting the moment it
/// changes. It keeps only the lists it loaded (calendars, Shortcuts) and whether the last hook
/// change failed; everything else is read from the settings and the model when it redraws.
class RevurSettingsView final : public QWidget {
    Q_OBJECT
public:
    /// What the form needs of the revur model.
    struct Model {
        std::function<const RevurState&()> state;
        std::function<void()> refreshFast;
        /// Re-reads Claude Code's settings file and publishes the hook state.
        std::function<void()> readHookState;
    };

    struct Services {
        RevurSettings& settings;
        Model model;
        RevurCalendar& calendar;
        /// The names of the user's Shortcuts; slow, run off the main thread.
        std::function<std::vector<std::string>()> shortcutNames;
        Executor& background;
        Executor& main;
        platform::Workspace& workspace;
        /// This program's absolute executable path, the command the hook runs.
        std::function<std::optional<std::string>()> executablePath;
        std::filesystem::path hookSettings; ///< Claude Code's settings file
        ModuleRuntime& runtime;
        std::function<RevurPhoneRow::State()> phone;
        std::function<void()> openPhoneSheet; ///< empty while there is no sheet
        std::string companionPage;            ///< where the companion is downloaded
        std::string home;                     ///< the user's home folder, for "~/"
        bool wayland = false; ///< a Wayland session: the key works only over X11 windows
    };

    /// `screens`: the displays when the window was built. `showAll` shows every conditional
    /// part and loads nothing.
    RevurSettingsView(Services services, std::vector<SettingsForm::Display> screens, bool showAll,
                      QWidget* parent = nullptr);
    ~RevurSettingsView() override;

    /// What runs each time the form comes on screen.
    void loadLists();
    void loadShortcutNames();
    void setBlock(RevurBlock block, bool on);
    void reloadCalendars();
    void setProvider(const std::string& id, bool on);
    void setCalendar(const std::string& id, bool shown);
    void setShortcut(const std::string& name, bool on);
    void connectHook();
    void disconnectHook();
    /// Redraws from the settings and the model; call it when the model publishes.
    void refresh();

    const std::vector<RevurCalendar::CalendarRow>& calendars() const { return calendars_; }
    const std::vector<std::string>& shortcutNames() const { return shortcutNames_; }
    bool hookFailed() const { return hookFailed_; }

    /// A section's widget (header, content and footer); null for none.
    QWidget* section(SettingsForm::Section section) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* addSection(SettingsForm::Section section, QWidget* content);
    /// A switch that writes its setting and redraws the form.
    QCheckBox* settingSwitch(QWidget* parent, const char* name, std::string_view title,
                             std::function<void(bool)> set);
    QWidget* buildBlocks();
    QWidget* buildQuota();
    QWidget* buildCalendar();
    QWidget* buildSystem();
    QWidget* buildShortcuts();
    QWidget* buildShelf();
    QWidget* buildHook();
    QWidget* buildOpening();
    QWidget* buildLook();
    QWidget* buildCompanion();
    void refreshCalendarRows();
    void refreshShortcutRows();
    void storeCalendarFolder();
    void storeCalendarAddresses();
    /// The calendar store is made again with the folder and addresses now stored.
    void calendarSourcesChanged();
    void scheduleRefresh();
    SettingsForm::Companion companion() const;

    Services s_;
    std::vector<SettingsForm::Display> screens_;
    bool showAll_;
    std::vector<RevurCalendar::CalendarRow> calendars_;
    std::vector<std::string> shortcutNames_;
    bool hookFailed_ = false;
    int observation_ = 0;
    bool refreshQueued_ = false;
    std::optional<std::pair<std::int64_t, bool>> seenLead_; ///< lead and all-day last drawn
    std::shared_ptr<RevurSettingsView*> alive_;

    QVBoxLayout* column_ = nullptr;
    std::map<SettingsForm::Section, QWidget*> sections_;
    // Controls, named by their setting for tests (objectName).
    std::map<RevurBlock, QCheckBox*> blockSwitches_;
    std::map<RevurBlock, SymbolLine*> blockWarnings_;
    std::map<std::string, QCheckBox*> providerSwitches_;
    QComboBox* lowPercent_ = nullptr;
    SymbolLine* accessLine_ = nullptr;
    QWidget* accessRow_ = nullptr;
    QWidget* calendarRows_ = nullptr;
    std::vector<RevurCalendar::CalendarRow> builtCalendars_;
    QComboBox* lead_ = nullptr;
    QCheckBox* allDay_ = nullptr;
    QLineEdit* calendarFolder_ = nullptr;
    QLineEdit* calendarAddresses_ = nullptr;
    std::vector<std::pair<QCheckBox*, bool (*)(const RevurSettings&)>> systemSwitches_;
    QLabel* noShortcuts_ = nullptr;
    QWidget* shortcutRows_ = nullptr;
    std::vector<std::string> builtShortcuts_;
    QCheckBox* screenshots_ = nullptr;
    SymbolLine* hookState_ = nullptr;
    QPushButton* hookButton_ = nullptr;
    SymbolLine* hookFailure_ = nullptr;
    QCheckBox* hover_ = nullptr;
    QComboBox* hotkey_ = nullptr;
    SymbolLine* hotkeyTaken_ = nullptr;
    QWidget* displayRow_ = nullptr;
    QComboBox* display_ = nullptr;
    QCheckBox* swipe_ = nullptr;
    QComboBox* accent_ = nullptr;
    QCheckBox* animate_ = nullptr;
    QLabel* downloadLink_ = nullptr;
    SymbolLine* companionStatus_ = nullptr;
    QLabel* notYet_ = nullptr;
    RevurPhoneRow* phoneRow_ = nullptr;
};

/// A text with a symbol before it, tinted as the form asks.
class SymbolLine final : public QWidget {
    Q_OBJECT
public:
    explicit SymbolLine(bool callout, QWidget* parent = nullptr);
    void show(const SettingsForm::Label& label);
    QString text() const;
    std::string_view symbol() const { return symbol_; }
    SettingsForm::Tint tint() const { return tint_; }

private:
    QLabel* icon_;
    QLabel* text_;
    std::string_view symbol_;
    SettingsForm::Tint tint_ = SettingsForm::Tint::primary;
};

} // namespace ulmar
