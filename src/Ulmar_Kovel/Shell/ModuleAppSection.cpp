/*
 * Builds the program's own settings group: version, a note when the companion hosts the program,
 * login-item and icon toggles, daily update checks, an update button, error text, a page link and
 * quitting. Each toggle and button writes straight to ModuleRuntime or ModuleUpdater. Both
 * objects' changed signals call refresh, which recomputes visibility, checked states and update
 * texts from them. The constructor only lays out widgets and ends with one refresh, so every row
 * starts in the current state.
 */
#include "Ulmar_Kovel/Shell/ModuleAppSection.h"

#include "Ulmar_Kovel/Shell/FormLabels.h"
#include "Ulmar_Kovel/Shell/ModuleRuntime.h"
#include "Ulmar_Kovel/Shell/Texts.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace ulmar {

QString versionText(const std::string& version, const std::string& build) {
    auto part = [](const std::string& text) {
        return text.empty() ? QStringLiteral("0") : QString::fromStdString(text);
    };
    return part(version) + " (" + part(build) + ")";
}

ModuleAppSection::ModuleAppSection(ModuleRuntime& runtime, ModuleUpdater& updater, bool showAll,
                                   bool ownHandle, QWidget* parent)
    : QGroupBox(Texts::localized("Программа"), parent), runtime_(runtime), updater_(updater),
      showAll_(showAll), ownHandle_(ownHandle) {
    auto* column = new QVBoxLayout(this);

    auto* versionRow = new QHBoxLayout();
    versionRow->addWidget(new QLabel(Texts::localized("Версия"), this));
    versionRow->addStretch();
    // Version and build are read only here; refresh never updates this label.
    versionValue = new QLabel(versionText(updater.bundle().version, updater.bundle().build), this);
    versionValue->setTextInteractionFlags(Qt::TextSelectableByMouse);
    versionRow->addWidget(versionValue);
    column->addLayout(versionRow);

    connectedRow = new QWidget(this);
    auto* connectedLayout = new QHBoxLayout(connectedRow);
    connectedLayout->setContentsMargins(0, 0, 0, 0);
    auto* linkSymbol = new QLabel(connectedRow);
    QIcon link = QIcon::fromTheme("insert-link");
    // The symbol stays blank when the icon theme has no "insert-link" icon.
    if (!link.isNull()) linkSymbol->setPixmap(link.pixmap(16, 16));
    connectedLayout->addWidget(linkSymbol, 0, Qt::AlignTop);
    connectedLayout->addWidget(
        calloutLabel(Texts::localized("Подключена к Ulmar Vesko: запускается вместе с ним и "
                                      "открывается из его меню. Отключить можно там же, в "
                                      "«Дополнениях»."),
                     connectedRow),
        1);
    column->addWidget(connectedRow);

    loginItemToggle = new QCheckBox(Texts::localized("Запускать при входе в систему"), this);
    connect(loginItemToggle, &QCheckBox::toggled, this,
            [this](bool on) { runtime_.setLoginItem(on); });
    column->addWidget(loginItemToggle);

    iconToggle = new QCheckBox(Texts::localized("Значок в строке меню"), this);
    connect(iconToggle, &QCheckBox::toggled, this, [this](bool on) { runtime_.setShowIcon(on); });
    column->addWidget(iconToggle);
    iconNote = calloutLabel(
        Texts::localized("Без значка окно открывается повторным запуском программы."), this);
    column->addWidget(iconNote);

    autoToggle = new QCheckBox(Texts::localized("Проверять обновления раз в день"), this);
    connect(autoToggle, &QCheckBox::toggled, this, [this](bool on) { updater_.setAutoCheck(on); });
    column->addWidget(autoToggle);

    auto* updateRow = new QHBoxLayout();
    updateText = new QLabel(this);
    updateRow->addWidget(updateText);
    updateRow->addStretch();
    updateButton = new QPushButton(this);
    // One button serves both steps: it installs a release the updater already has, otherwise it
    // asks the updater to check.
    connect(updateButton, &QPushButton::clicked, this, [this] {
        if (updater_.available())
            updater_.install();
        else
            updater_.check(false);
    });
    updateRow->addWidget(updateButton);
    column->addLayout(updateRow);

    errorText = new QLabel(this);
    errorText->setWordWrap(true);
    makeCallout(errorText);
    errorText->setStyleSheet("color: #ff9500;");
    column->addWidget(errorText);

    auto* lastRow = new QHBoxLayout();
    pageLink =
        new QLabel("<a href=\"page\">" + Texts::localized("Страница программы") + "</a>", this);
    pageLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(pageLink, &QLabel::linkActivated, this, [this] { runtime_.openPage(); });
    lastRow->addWidget(pageLink);
    lastRow->addStretch();
    quitButton = new QPushButton(
        Texts::localized("Выйти из ") + QString::fromStdString(runtime.module.name()), this);
    connect(quitButton, &QPushButton::clicked, this, [this] { runtime_.terminate(); });
    lastRow->addWidget(quitButton);
    column->addLayout(lastRow);

    // Any change in either object re-runs refresh; the direct call below fills the rows before the
    // first signal arrives.
    connect(&runtime, &ModuleRuntime::changed, this, &ModuleAppSection::refresh);
    connect(&updater, &ModuleUpdater::changed, this, &ModuleAppSection::refresh);
    refresh();
}

void ModuleAppSection::refresh() {
    bool connected = runtime_.connected();
    // Without showAll, the connected note and the standalone rows exclude each other; with it,
    // both sets show.
    connectedRow->setVisible(connected || showAll_);
    bool standalone = !connected || showAll_;
    loginItemToggle->setVisible(standalone);
    // The icon toggle and its note also stay hidden when ownHandle is set, whatever the
    // connection.
    iconToggle->setVisible(standalone && !ownHandle_);
    iconNote->setVisible(standalone && !ownHandle_);
    {
        // Blocking signals keeps setChecked from firing toggled, which would write the same values
        // back to the runtime and updater and trigger changed again.
        QSignalBlocker quiet1(loginItemToggle), quiet2(iconToggle), quiet3(autoToggle);
        // Only the enabled status shows as checked; every other login-item status shows unchecked.
        loginItemToggle->setChecked(runtime_.loginItem() == platform::LoginItem::Status::enabled);
        iconToggle->setChecked(runtime_.showIcon());
        autoToggle->setChecked(updater_.autoCheck());
    }
    // With a release available, the row names its version and the button installs, disabled while
    // busy. Otherwise the "latest version" text shows only when upToDate holds, and the button
    // checks, disabled while checking.
    if (const auto& release = updater_.available()) {
        updateText->setText(Texts::localized("Доступна версия ") +
                            QString::fromStdString(release->version));
        updateText->setForegroundRole(QPalette::WindowText);
        updateText->setVisible(true);
        updateButton->setText(updater_.busy() ? Texts::localized("Устанавливаю…")
                                              : Texts::localized("Установить и перезапустить"));
        updateButton->setEnabled(!updater_.busy());
    } else {
        updateText->setText(Texts::localized("Установлена последняя версия"));
        updateText->setForegroundRole(QPalette::PlaceholderText);
        updateText->setVisible(updater_.upToDate());
        updateButton->setText(updater_.checking() ? Texts::localized("Проверяю…")
                                                  : Texts::localized("Проверить обновления"));
        updateButton->setEnabled(!updater_.checking());
    }
    // With no error the row hides, and value_or leaves its text empty.
    errorText->setVisible(updater_.error().has_value());
    errorText->setText(updater_.error().value_or(QString()));
}

} // namespace ulmar
