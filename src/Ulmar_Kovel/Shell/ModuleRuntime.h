#pragma once

#include "BrennCore/Store/Executor.h"
#include "BrennCore/Store/ModuleApp.h"
#include "BrennCore/Store/RepeatingTimer.h"
#include "Platform/Defaults.h"
#include "Platform/DistributedNotifications.h"
#include "Platform/LoginItem.h"
#include "Platform/Workspace.h"
#include "Ulmar_Kovel/Shell/ModuleUpdater.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QSystemTrayIcon;

namespace ulmar {

/// The program's life as a module of the companion program: its menus, the one-time import of
/// its settings, whether the companion hosts it, its own status item, its login item, its own
/// update check and when the settings window opens.
class ModuleRuntime final : public QObject {
    Q_OBJECT
public:
    struct Services {
        platform::Defaults& standard;
        platform::Defaults& companion; ///< the companion's domain, read only
        platform::Workspace& workspace;
        platform::NotificationCenter& center;
        platform::LoginItem& loginItem;
        Executor& main;
        Executor& background;
        const Clock& clock;
        std::vector<std::string> arguments; ///< the command line
        std::function<void()> terminate;    ///< the application's terminate action
        ModuleUpdater::Steps updateSteps;
        BundleInfo bundle;
        std::vector<std::filesystem::path> programFolders;
        pid_t pid = 0;
    };

    static constexpr const char* importedKey = "importedFromBrenn";
    static constexpr const char* showIconKey = "showOwnIcon";
    static constexpr const char* launchedBeforeKey = "launchedBefore";
    static constexpr const char* modulesChanged = "com.qorda.UlmarBrenn.modules.changed";
    /// With this argument the companion launches its modules.
    static constexpr const char* fromBrennArgument = "--from-brenn";
    /// With this argument the login item starts the program.
    static constexpr const char* loginItemArgument = "--login-item";
    static constexpr double watchInterval = 5.0;
    static constexpr double updateCheckInterval = 21600;

    explicit ModuleRuntime(Services services, QObject* parent = nullptr);
    ~ModuleRuntime() override;
    /// The running program's delegate, made by its set-up for the life of its loop.
    static ModuleRuntime& shared();

    // Filled by the program's set-up before the launch.
    ModuleApp module = ModuleApp::trava();
    std::function<void()> showSettings = [] {};
    std::function<void()> start = [] {};
    std::function<bool()> hasOtherIcon = [] { return false; };
    std::string symbol = "square.grid.2x2";

    /// The launch sequence, once the event loop runs.
    void applicationDidFinishLaunching();
    /// The program was launched again while running: the settings window opens.
    bool applicationShouldHandleReopen();
    void openSettings();

    void checkHost();
    void updateStatusItem();
    void setLoginItem(bool on);

    /// The application's three menus (program, edit, window), built once; windows show them.
    const std::vector<QMenu*>& mainMenu(const QString& name);
    const std::vector<QMenu*>& mainMenus() const { return menuPointers_; }
    /// A new status menu.
    std::unique_ptr<QMenu> statusMenu();

    QSystemTrayIcon* icon() const { return icon_.get(); }
    QMenu* iconMenu() const { return iconMenu_.get(); }
    bool watching() const { return brennWatch_ != nullptr; }
    bool connected() const { return connected_; }
    bool showIcon() const { return showIcon_; }
    void setShowIcon(bool on);
    platform::LoginItem::Status loginItem() const { return loginItem_; }
    ModuleUpdater& updater() { return *updater_; }

    bool hasArgument(std::string_view argument) const;
    /// Opens the program's web page in the default browser.
    void openPage();
    void terminate() { s_.terminate(); }

signals:
    /// Any published field changed.
    void changed();

private:
    void importFromCompanion();

    Services s_;
    std::unique_ptr<ModuleUpdater> updater_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::unique_ptr<QMenu> iconMenu_;
    std::vector<std::unique_ptr<QMenu>> menus_;
    std::vector<QMenu*> menuPointers_;
    std::unique_ptr<RepeatingTimer> brennWatch_;
    std::unique_ptr<RepeatingTimer> dailyCheck_;
    platform::Observation modulesObservation_;
    bool connected_ = false;
    bool showIcon_ = true;
    platform::LoginItem::Status loginItem_;
};

} // namespace ulmar
