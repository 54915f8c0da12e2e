/*
 * Runs the program's shell when it stands alone: main menus, an optional tray icon with its menu,
 * login-item and icon settings, and the updater it owns. applicationDidFinishLaunching drives
 * start-up: menus, a one-time import of the companion's settings, a host check, a module-change
 * observation, start, and daily update checks. checkHost keeps connected_ current and polls while
 * the companion links this program. updateStatusItem shows the tray icon only when it is wanted.
 * Every state change is announced through changed.
 */
#include "Ulmar_Kovel/Shell/ModuleRuntime.h"

#include "Ulmar_Kovel/Shell/StatusSymbols.h"
#include "Ulmar_Kovel/Shell/Texts.h"

#include <QApplication>
#include <QCursor>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>
#include <algorithm>

namespace ulmar {

namespace {

QString qText(const std::string& text) {
    return QString::fromStdString(text);
}

/// An edit action without a target: the widget with the keyboard handles it when it can.
void sendToFocus(const char* slot) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return;
    // The slot is matched by signature, "copy" becoming "copy()", so a focus widget without that
    // method is simply skipped.
    QByteArray signature = QByteArray(slot) + "()";
    if (focus->metaObject()->indexOfMethod(signature.constData()) >= 0)
        QMetaObject::invokeMethod(focus, slot);
}

/// Lists the open windows below the window menu's own items.
void listWindows(QMenu* menu, int fixedItems) {
    auto actions = menu->actions();
    // Deletes from the end backward down to fixedItems, so the kept leading actions (here the
    // close-window item) stay in place.
    for (int i = static_cast<int>(actions.size()) - 1; i >= fixedItems; --i) {
        menu->removeAction(actions[i]);
        delete actions[i];
    }
    bool first = true;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->windowTitle().isEmpty() ||
            window->windowFlags().testFlag(Qt::Tool) || qobject_cast<QMenu*>(window))
            continue;
        // The separator goes in only before the first listed window, so an empty list adds none.
        if (first) menu->addSeparator();
        first = false;
        // Through the QPointer, the item does nothing if its window was deleted before being
        // picked.
        QPointer<QWidget> target(window);
        QAction* item = menu->addAction(window->windowTitle(), [target] {
            if (!target) return;
            target->showNormal();
            target->raise();
            target->activateWindow();
        });
        item->setCheckable(true);
        item->setChecked(window == QApplication::activeWindow());
    }
}

} // namespace

ModuleRuntime::ModuleRuntime(Services services, QObject* parent)
    : QObject(parent), s_(std::move(services)) {
    if (!s_.terminate) s_.terminate = [] { QCoreApplication::quit(); };
    // The updater calls back into this object for the module and for termination, so the runtime
    // owns it and it cannot outlive the runtime.
    updater_ = std::make_unique<ModuleUpdater>(ModuleUpdater::Services{
        .standard = s_.standard,
        .clock = s_.clock,
        .main = s_.main,
        .background = s_.background,
        .steps = s_.updateSteps,
        .bundle = s_.bundle,
        .programFolders = s_.programFolders,
        .module = [this] { return module; },
        .terminate = [this] { s_.terminate(); },
        .pid = s_.pid,
    });
    // The icon is shown by default when the setting was never stored.
    showIcon_ = s_.standard.boolean(showIconKey).value_or(true);
    loginItem_ = s_.loginItem.status();
}

ModuleRuntime::~ModuleRuntime() = default;

bool ModuleRuntime::hasArgument(std::string_view argument) const {
    return std::find(s_.arguments.begin(), s_.arguments.end(), argument) != s_.arguments.end();
}

void ModuleRuntime::applicationDidFinishLaunching() {
    mainMenu(qText(module.name()));
    // The import runs at most once, because importFromCompanion stores importedKey before copying.
    if (!s_.standard.boolean(importedKey).value_or(false)) importFromCompanion();
    checkHost();
    QPointer<ModuleRuntime> self(this);
    // The notification only posts a host check to the main executor; the QPointer skips it if the
    // runtime is gone by then.
    modulesObservation_ =
        s_.center.observe(modulesChanged, [self, &main = s_.main](const std::string&) {
            main.post([self] {
                if (self) self->checkHost();
            });
        });
    start();
    updateStatusItem();
    updater_->checkIfDue();
    dailyCheck_ = std::make_unique<RepeatingTimer>(s_.main, updateCheckInterval,
                                                   [this] { updater_->checkIfDue(); });
    bool loginLaunch = hasArgument(loginItemArgument);
    bool launchedBefore = s_.standard.boolean(launchedBeforeKey).value_or(false);
    s_.standard.set(launchedBeforeKey, true);
    // Settings open on the first launch ever, and on any launch that is neither a login launch nor
    // started with fromBrennArgument. A later login launch opens nothing.
    if (!launchedBefore || !(loginLaunch || hasArgument(fromBrennArgument))) showSettings();
}

void ModuleRuntime::importFromCompanion() {
    // Set first: the import is never retried, even when it copies nothing.
    s_.standard.set(importedKey, true);
    // Only keys the module owns are copied from the companion's entries.
    for (const auto& [key, value] : s_.companion.entries())
        if (module.ownsDefaultsKey(key)) s_.standard.set(key, value);
}

bool ModuleRuntime::applicationShouldHandleReopen() {
    showSettings();
    return true;
}

void ModuleRuntime::openPage() {
    s_.workspace.openURL(module.page);
}

void ModuleRuntime::openSettings() {
    showSettings();
}

void ModuleRuntime::checkHost() {
    // Connected needs both the companion's stored flag for this module and a running companion
    // process.
    bool linked = s_.companion.boolean(module.connectedKey()).value_or(false);
    bool running = s_.workspace.runningApplication(SelfUpdate::companionBundleID).has_value();
    bool now = linked && running;
    // changed fires only on a real change, but the status item is rechecked every time.
    if (now != connected_) {
        connected_ = now;
        emit changed();
    }
    updateStatusItem();
    if (linked) {
        // Notices the companion starting or quitting while it says it hosts this program.
        if (!brennWatch_)
            brennWatch_ =
                std::make_unique<RepeatingTimer>(s_.main, watchInterval, [this] { checkHost(); });
    } else {
        brennWatch_.reset();
    }
}

void ModuleRuntime::updateStatusItem() {
    // The icon is wanted only with the user's setting on, no companion connection and no other
    // icon present.
    bool wanted = showIcon_ && !connected_ && !hasOtherIcon();
    // An existing icon is left untouched while wanted, and is torn down together with its menu
    // once it is not.
    if (icon_) {
        if (!wanted) {
            icon_->hide();
            icon_.reset();
            iconMenu_.reset();
        }
        return;
    }
    if (!wanted) return;
    iconMenu_ = statusMenu();
    icon_ = std::make_unique<QSystemTrayIcon>(statusSymbol(symbol));
    icon_->setToolTip(qText(module.name()));
    icon_->setContextMenu(iconMenu_.get());
    // A click opens the menu, as a right click does.
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger && iconMenu_)
                    iconMenu_->popup(QCursor::pos());
            });
    if (!icon_->icon().isNull()) icon_->show();
}

void ModuleRuntime::setShowIcon(bool on) {
    showIcon_ = on;
    s_.standard.set(showIconKey, on);
    updateStatusItem();
    emit changed();
}

void ModuleRuntime::setLoginItem(bool on) {
    if (on) {
        // If registering fails, the login-item settings are opened instead.
        if (!s_.loginItem.registerItem()) s_.loginItem.openSettings();
    } else {
        s_.loginItem.unregisterItem();
    }
    // The status is read back rather than assumed, since registering can fail.
    loginItem_ = s_.loginItem.status();
    emit changed();
}

std::unique_ptr<QMenu> ModuleRuntime::statusMenu() {
    auto menu = std::make_unique<QMenu>();
    menu->addAction(Texts::localized("Настройки…"), this, &ModuleRuntime::openSettings);
    menu->addSeparator();
    menu->addAction(Texts::localized("Выйти из ") + qText(module.name()), this,
                    [this] { s_.terminate(); });
    return menu;
}

const std::vector<QMenu*>& ModuleRuntime::mainMenu(const QString& name) {
    // The menus are built once; later calls return the same pointers and ignore name.
    if (!menus_.empty()) return menuPointers_;
    auto item = [](QMenu* menu, const QString& title, auto action, const char* key) {
        QAction* added = menu->addAction(title, action);
        added->setShortcut(QKeySequence(QKeySequence::fromString(key)));
        return added;
    };
    auto program = std::make_unique<QMenu>(name);
    item(
        program.get(), Texts::localized("Выйти из ") + name, [this] { s_.terminate(); }, "Ctrl+Q");
    auto edit = std::make_unique<QMenu>(Texts::localized("Правка"));
    item(
        edit.get(), Texts::localized("Отменить"), [] { sendToFocus("undo"); }, "Ctrl+Z");
    item(
        edit.get(), Texts::localized("Вырезать"), [] { sendToFocus("cut"); }, "Ctrl+X");
    item(
        edit.get(), Texts::localized("Скопировать"), [] { sendToFocus("copy"); }, "Ctrl+C");
    item(
        edit.get(), Texts::localized("Вставить"), [] { sendToFocus("paste"); }, "Ctrl+V");
    item(
        edit.get(), Texts::localized("Выбрать всё"), [] { sendToFocus("selectAll"); }, "Ctrl+A");
    auto windows = std::make_unique<QMenu>(Texts::localized("Окно"));
    item(
        windows.get(), Texts::localized("Закрыть окно"),
        [] {
            if (QWidget* window = QApplication::activeWindow()) window->close();
        },
        "Ctrl+W");
    QMenu* windowMenu = windows.get();
    // The list is rebuilt each time the menu opens, keeping its one fixed item.
    connect(windowMenu, &QMenu::aboutToShow, windowMenu,
            [windowMenu] { listWindows(windowMenu, 1); });
    // menus_ owns the three menus, and menuPointers_ lists them in order: program, edit, window.
    for (auto* menu : {&program, &edit, &windows}) {
        menuPointers_.push_back(menu->get());
        menus_.push_back(std::move(*menu));
    }
    return menuPointers_;
}

} // namespace ulmar
