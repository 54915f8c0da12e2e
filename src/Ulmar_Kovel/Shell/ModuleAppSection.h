#pragma once

#include <QGroupBox>

class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;

namespace ulmar {

class ModuleRuntime;
class ModuleUpdater;

/// The settings section of the program itself: version, connection to the companion, login
/// item, status item, updates and quitting.
class ModuleAppSection final : public QGroupBox {
    Q_OBJECT
public:
    /// `showAll` shows the rows of both connection states; `ownHandle` hides the status-item
    /// toggle, for callers that offer their own way back to the window.
    ModuleAppSection(ModuleRuntime& runtime, ModuleUpdater& updater, bool showAll, bool ownHandle,
                     QWidget* parent = nullptr);

    /// Shows the current state of the runtime and the updater.
    void refresh();

    // The rows, for the window and for tests.
    QLabel* versionValue;
    QWidget* connectedRow;
    QCheckBox* loginItemToggle;
    QCheckBox* iconToggle;
    QLabel* iconNote;
    QCheckBox* autoToggle;
    QLabel* updateText;
    QPushButton* updateButton;
    QLabel* errorText;
    QLabel* pageLink;
    QPushButton* quitButton;

private:
    ModuleRuntime& runtime_;
    ModuleUpdater& updater_;
    bool showAll_;
    bool ownHandle_;
};

/// "version (build)" as the version row shows it.
QString versionText(const std::string& version, const std::string& build);

} // namespace ulmar
