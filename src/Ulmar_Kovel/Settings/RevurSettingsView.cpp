/*
 * Builds the settings window as one column of sections, each made by a build function and wrapped
 * by addSection in a holder (inside a group box when the section has a header) that is recorded by
 * Section. Controls write straight to the settings when the user changes them. refresh then reads
 * the settings and model state back into every control, with signal blockers so that setting a
 * value does not write it again. refresh runs after each change the view makes itself and, through
 * scheduleRefresh, once per event loop turn after changes the settings observer reports. Calendar
 * and shortcut lists load when the view is shown and are rebuilt only when they change. Deferred
 * work reaches the view through a weak pointer to alive_, which the destructor clears.
 */
#include "Ulmar_Kovel/Settings/RevurSettingsView.h"

#include "BrennCore/Quota/AIQuota.h"
#include "SessionCore/Permissions/PermissionHook.h"
#include "Ulmar_Kovel/Panel/PanelGestures.h"
#include "Ulmar_Kovel/Shell/FormLabels.h"
#include "Ulmar_Kovel/Shell/ModuleAppSection.h"
#include "Ulmar_Kovel/Shell/ModuleRuntime.h"
#include "Ulmar_Kovel/Shell/StatusSymbols.h"
#include "Ulmar_Kovel/Shell/Texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace ulmar {

using SettingsForm::Section;
using SettingsForm::Tint;

namespace {

// Builds from the view's pointer and length, so the text needs no terminating zero and embedded
// zero bytes are kept.
QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString localized(std::string_view key) {
    return Texts::localized(key);
}

/// An outside name on a button: an ampersand there would turn into a keyboard mnemonic.
QString buttonText(const std::string& name) {
    // Doubling each '&' makes Qt draw one literal ampersand: "R&D" becomes "R&&D" and is shown as
    // "R&D".
    return QString::fromStdString(name).replace('&', QStringLiteral("&&"));
}

// Orange and green are fixed colours, while secondary and primary follow the widget's palette and
// so change with the theme. Primary breaks out to the WindowText fallback, which also covers any
// value not listed.
QColor tintColour(Tint tint, const QWidget* widget) {
    switch (tint) {
    case Tint::orange:
        return QColor(0xff, 0x95, 0x00);
    case Tint::green:
        return QColor(0x34, 0xc7, 0x59);
    case Tint::secondary:
        return widget->palette().color(QPalette::PlaceholderText);
    case Tint::primary:
        break;
    }
    return widget->palette().color(QPalette::WindowText);
}

// Plain text format stops Qt from guessing rich text, so a name containing "<b>" is shown
// literally.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QColor colourOf(const platform::CalendarStore::Colour& colour) {
    // Each channel is clamped to 0..1 before conversion, so a red of 1.2 becomes 1.0 and -0.1
    // becomes 0.
    auto channel = [](double value) { return std::clamp(value, 0.0, 1.0); };
    return QColor::fromRgbF(static_cast<float>(channel(colour.red)),
                            static_cast<float>(channel(colour.green)),
                            static_cast<float>(channel(colour.blue)));
}

QColor colourOf(const RevurSettings::Colour& colour) {
    // Goes through the calendar colour conversion so accent swatches get the same clamping.
    return colourOf(platform::CalendarStore::Colour{colour.red, colour.green, colour.blue});
}

/// A label and a control on one line.
QWidget* pickerRow(const QString& label, QWidget* control, QWidget* parent) {
    // The stretch pushes the control to the right edge. The control is reparented to the row,
    // which then owns it, so pickers can be created without a parent.
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(plainLabel(label, row));
    line->addStretch();
    control->setParent(row);
    line->addWidget(control);
    return row;
}

/// The entry whose data equals the value; -1 (no entry shown) when none does.
int indexOf(QComboBox* box, const QVariant& value) {
    // setCurrentIndex(-1) shows no entry, so a stored value missing from the list leaves the box
    // blank rather than showing a wrong choice.
    return box->findData(value);
}

/// Takes the rows out at once but deletes them later: the switch being clicked may be one.
void clearRows(QWidget* holder) {
    // Only direct children are taken, so each row goes together with everything inside it. Hiding
    // and unparenting remove the row from the holder now, and deleteLater waits until control
    // returns to the event loop, after the toggled handler that started the rebuild has returned.
    for (QWidget* child : holder->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->setParent(nullptr);
        child->deleteLater();
    }
}

} // namespace

// An icon label beside a word-wrapped text label. The icon is top-aligned so it stays level with
// the first line when the text wraps, and the text takes all spare width.
SymbolLine::SymbolLine(bool callout, QWidget* parent) : QWidget(parent) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    icon_ = new QLabel(this);
    text_ = plainLabel(QString(), this);
    text_->setWordWrap(true);
    if (callout) makeCallout(text_);
    line->addWidget(icon_, 0, Qt::AlignTop);
    line->addWidget(text_, 1);
}

// The shown text is the localized key followed by the verbatim part, which is never localized. The
// tint colours both the text and the symbol. The icon is sized to the font's line height and
// hidden when the label has no symbol or the symbol gives a null icon.
void SymbolLine::show(const SettingsForm::Label& label) {
    symbol_ = label.symbol;
    tint_ = label.tint;
    QString shown = localized(label.key) + QString::fromStdString(label.verbatim);
    text_->setText(shown);
    QColor colour = tintColour(label.tint, this);
    QPalette palette = text_->palette();
    palette.setColor(QPalette::WindowText, colour);
    text_->setPalette(palette);
    QIcon icon = label.symbol.empty() ? QIcon() : statusSymbol(label.symbol, colour);
    int side = text_->fontMetrics().height();
    icon_->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(side, side));
    icon_->setVisible(!icon.isNull());
}

QString SymbolLine::text() const {
    return text_->text();
}

// alive_ holds a pointer to this view that callbacks keep only weakly. Sections are added in the
// order they appear, and the phone row is kept so refresh can update it. The closing stretch keeps
// the sections packed at the top, and the final refresh fills every control once all of them
// exist.
RevurSettingsView::RevurSettingsView(Services services, std::vector<SettingsForm::Display> screens,
                                     bool showAll, QWidget* parent)
    : QWidget(parent), s_(std::move(services)), screens_(std::move(screens)), showAll_(showAll),
      alive_(std::make_shared<RevurSettingsView*>(this)) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(20, 20, 20, 20);
    column_->setSpacing(8);
    addSection(Section::blocks, buildBlocks());
    addSection(Section::quota, buildQuota());
    addSection(Section::calendar, buildCalendar());
    addSection(Section::system, buildSystem());
    addSection(Section::shortcuts, buildShortcuts());
    addSection(Section::shelf, buildShelf());
    addSection(Section::hook, buildHook());
    addSection(Section::opening, buildOpening());
    addSection(Section::look, buildLook());
    addSection(Section::companion, buildCompanion());
    phoneRow_ = new RevurPhoneRow(s_.phone, s_.openPhoneSheet, this);
    addSection(Section::phone, phoneRow_);
    addSection(Section::app,
               new ModuleAppSection(s_.runtime, s_.runtime.updater(), showAll_, false, this));
    column_->addStretch();

    // Observers hear of a change before it is made: redraw once it is.
    observation_ = s_.settings.observe([this] { scheduleRefresh(); });
    refresh();
}

// Clearing the shared pointer first makes any pending background result or calendar answer find
// null and return. Removing the observer then stops refreshes from being scheduled on a destroyed
// view.
RevurSettingsView::~RevurSettingsView() {
    *alive_ = nullptr;
    s_.settings.unobserve(observation_);
}

// Each holder gets an object name from the Section's number, such as "section.3". With a header,
// the content goes into a titled group box and its own layout margins are zeroed so only the box's
// margins apply; content must already have a layout in that case. Without a header, the content
// sits directly in the holder. Any footer follows as a callout. The holder, not the content, is
// recorded, and refresh shows or hides it.
QWidget* RevurSettingsView::addSection(Section which, QWidget* content) {
    auto* holder = new QWidget(this);
    holder->setObjectName(QStringLiteral("section.%1").arg(static_cast<int>(which)));
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(4);
    auto header = SettingsForm::header(which);
    if (header.empty()) {
        content->setParent(holder);
        layout->addWidget(content);
    } else {
        auto* group = new QGroupBox(localized(header), holder);
        auto* inside = new QVBoxLayout(group);
        content->setParent(group);
        content->layout()->setContentsMargins(0, 0, 0, 0);
        inside->addWidget(content);
        layout->addWidget(group);
    }
    if (auto footer = SettingsForm::footer(which); !footer.empty())
        layout->addWidget(calloutLabel(localized(footer), holder));
    column_->addWidget(holder);
    sections_[which] = holder;
    return holder;
}

// Returns null for a section that was never added.
QWidget* RevurSettingsView::section(Section which) const {
    auto found = sections_.find(which);
    return found == sections_.end() ? nullptr : found->second;
}

// The toggle stores its value through set and then refreshes, so dependent controls update at
// once. refresh's signal blockers keep its own setChecked from calling set again.
QCheckBox* RevurSettingsView::settingSwitch(QWidget* parent, const char* name,
                                            std::string_view title, std::function<void(bool)> set) {
    auto* toggle = new QCheckBox(localized(title), parent);
    toggle->setObjectName(name);
    connect(toggle, &QCheckBox::toggled, this, [this, set = std::move(set)](bool on) {
        set(on);
        refresh();
    });
    return toggle;
}

// One row per block: a switch, an indented summary, and a warning line that refresh fills or
// hides. Switches and warnings are kept by block so refresh can reach them, and their object names
// use the block's id.
QWidget* RevurSettingsView::buildBlocks() {
    auto* content = new QWidget(this);
    auto* rows = new QVBoxLayout(content);
    rows->setSpacing(10);
    for (RevurBlock block : RevurBlocks::allCases) {
        auto* row = new QVBoxLayout();
        row->setSpacing(2);
        auto* toggle = new QCheckBox(localized(RevurBlocks::title(block)), content);
        toggle->setObjectName(QStringLiteral("block.") + fromUtf8(RevurBlocks::id(block)));
        connect(toggle, &QCheckBox::toggled, this, [this, block](bool on) { setBlock(block, on); });
        row->addWidget(toggle);
        auto* details = new QVBoxLayout();
        details->setContentsMargins(24, 0, 0, 0);
        details->setSpacing(2);
        details->addWidget(calloutLabel(localized(RevurBlocks::summary(block)), content));
        auto* warning = new SymbolLine(true, content);
        warning->setObjectName(QStringLiteral("warning.") + fromUtf8(RevurBlocks::id(block)));
        details->addWidget(warning);
        row->addLayout(details);
        rows->addLayout(row);
        blockSwitches_[block] = toggle;
        blockWarnings_[block] = warning;
    }
    return content;
}

QWidget* RevurSettingsView::buildQuota() {
    auto* content = new QWidget(this);
    auto* rows = new QVBoxLayout(content);
    // A Provider with only its id set is made just to ask for its display name.
    for (const auto& id : AIQuota::providerIDs()) {
        auto* line = new QHBoxLayout();
        AIQuota::Provider provider;
        provider.id = id;
        auto* toggle = new QCheckBox(buttonText(provider.name()), content);
        toggle->setObjectName(QStringLiteral("provider.") + QString::fromStdString(id));
        connect(toggle, &QCheckBox::toggled, this, [this, id](bool on) { setProvider(id, on); });
        line->addWidget(toggle);
        line->addStretch();
        auto* source = calloutLabel(localized(SettingsForm::providerSource(id)), content);
        source->setWordWrap(false);
        line->addWidget(source);
        rows->addLayout(line);
        providerSwitches_[id] = toggle;
    }
    // Created without a parent, because pickerRow reparents it. Each entry carries its percent as
    // data, which the activated handler reads back and refresh matches with indexOf.
    lowPercent_ = new QComboBox();
    lowPercent_->setObjectName("quotaLow");
    for (auto percent : SettingsForm::lowPercents)
        lowPercent_->addItem(QString::number(percent) + '%', QVariant::fromValue(percent));
    // activated fires only on a user's choice, not on setCurrentIndex, so refresh's index updates
    // never write back.
    connect(lowPercent_, &QComboBox::activated, this, [this](int index) {
        s_.settings.setLowPercent(lowPercent_->itemData(index).toLongLong());
    });
    rows->addWidget(
        pickerRow(localized("Предупреждать, когда осталось меньше"), lowPercent_, content));
    return content;
}

QWidget* RevurSettingsView::buildCalendar() {
    auto* content = new QWidget(this);
    auto* rows = new QVBoxLayout(content);

    // The access row starts with a fixed warning, and refresh decides whether it is shown.
    accessRow_ = new QWidget(content);
    auto* access = new QHBoxLayout(accessRow_);
    access->setContentsMargins(0, 0, 0, 0);
    accessLine_ = new SymbolLine(false, accessRow_);
    accessLine_->show({"Нет доступа к календарям.", "", SettingsForm::warningSymbol, Tint::orange});
    access->addWidget(accessLine_, 1);
    auto* open = new QPushButton(localized("Системные настройки…"), accessRow_);
    open->setObjectName("privacySettings");
    connect(open, &QPushButton::clicked, this,
            [this] { RevurCalendar::openPrivacySettings(s_.workspace); });
    access->addWidget(open);
    rows->addWidget(accessRow_);

    // The holder for the calendar checkboxes is filled by refreshCalendarRows, not here.
    calendarRows_ = new QWidget(content);
    new QVBoxLayout(calendarRows_);
    calendarRows_->layout()->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(calendarRows_);

    lead_ = new QComboBox();
    lead_->setObjectName("calendarLead");
    for (auto minutes : SettingsForm::leadMinutes)
        lead_->addItem(Texts::localized(SettingsForm::leadKey, minutes),
                       QVariant::fromValue(minutes));
    // After the lead is stored, refresh sees the changed lead pair and asks the model for a quick
    // refresh.
    connect(lead_, &QComboBox::activated, this, [this](int index) {
        s_.settings.setCalendarLead(lead_->itemData(index).toLongLong());
        refresh();
    });
    rows->addWidget(pickerRow(localized("Предупреждать о встрече за"), lead_, content));

    allDay_ = settingSwitch(content, "calendarAllDay", "Показывать события на весь день",
                            [this](bool on) { s_.settings.setCalendarAllDay(on); });
    rows->addWidget(allDay_);

    // Linux keeps calendars beside the desktop's accounts in a folder of iCalendar files.
    auto* folderRow = new QHBoxLayout();
    folderRow->addWidget(plainLabel(localized("Папка календарей iCalendar"), content));
    calendarFolder_ = new QLineEdit(content);
    calendarFolder_->setObjectName("calendarFolder");
    calendarFolder_->setPlaceholderText(localized("не выбрана"));
    // The folder is stored on editingFinished, that is on Return or loss of focus, not on every
    // keystroke.
    connect(calendarFolder_, &QLineEdit::editingFinished, this,
            &RevurSettingsView::storeCalendarFolder);
    folderRow->addWidget(calendarFolder_, 1);
    auto* choose = new QPushButton(localized("Выбрать…"), content);
    connect(choose, &QPushButton::clicked, this, [this] {
        // The dialog opens at the field's current text. A cancelled dialog gives an empty string,
        // which changes nothing.
        QString folder = QFileDialog::getExistingDirectory(this, localized("Папка календарей"),
                                                           calendarFolder_->text());
        if (folder.isEmpty()) return;
        calendarFolder_->setText(folder);
        storeCalendarFolder();
    });
    folderRow->addWidget(choose);
    rows->addLayout(folderRow);
    auto* addressRow = new QHBoxLayout();
    addressRow->addWidget(plainLabel(localized("Ваши адреса в приглашениях"), content));
    calendarAddresses_ = new QLineEdit(content);
    calendarAddresses_->setObjectName("calendarAddresses");
    calendarAddresses_->setPlaceholderText(QStringLiteral("name@example.com"));
    // Addresses, like the folder, are stored only when editing finishes.
    connect(calendarAddresses_, &QLineEdit::editingFinished, this,
            &RevurSettingsView::storeCalendarAddresses);
    addressRow->addWidget(calendarAddresses_, 1);
    rows->addLayout(addressRow);
    rows->addWidget(calloutLabel(
        localized("Кроме календарей рабочего стола, события читаются из папки файлов .ics (по "
                  "подпапке на календарь, как у vdirsyncer и khal). По адресам видно, приняли "
                  "ли вы приглашение."),
        content));
    return content;
}

QWidget* RevurSettingsView::buildSystem() {
    auto* content = new QWidget(this);
    auto* rows = new QVBoxLayout(content);
    // Each table row ties an object name and title to function pointers that read and write one
    // system setting, so one loop builds every switch and refresh can read each back through get.
    struct Row {
        const char* key;
        std::string_view title;
        bool (*get)(const RevurSettings&);
        void (*set)(RevurSettings&, bool);
    };
    static const Row table[] = {
        {"sysCaps", "Включён Caps Lock", [](const RevurSettings& s) { return s.sysCaps(); },
         [](RevurSettings& s, bool on) { s.setSysCaps(on); }},
        {"sysCapture", "Микрофон или камера заняты",
         [](const RevurSettings& s) { return s.sysCapture(); },
         [](RevurSettings& s, bool on) { s.setSysCapture(on); }},
        {"sysSound", "Выбор звукового устройства",
         [](const RevurSettings& s) { return s.sysSound(); },
         [](RevurSettings& s, bool on) { s.setSysSound(on); }},
        {"sysLayout", "Раскладка не английская",
         [](const RevurSettings& s) { return s.sysLayout(); },
         [](RevurSettings& s, bool on) { s.setSysLayout(on); }},
        {"sysPlayer", "Что играет в «Музыке» и Spotify",
         [](const RevurSettings& s) { return s.sysPlayer(); },
         [](RevurSettings& s, bool on) { s.setSysPlayer(on); }},
    };
    for (const Row& row : table) {
        auto set = row.set;
        auto* toggle = settingSwitch(content, row.key, row.title,
                                     [this, set](bool on) { set(s_.settings, on); });
        rows->addWidget(toggle);
        // Each switch is kept with its getter, so refresh can set it without knowing which setting
        // it belongs to.
        systemSwitches_.emplace_back(toggle, row.get);
    }
    return content;
}

QWidget* RevurSettingsView::buildShortcuts() {
    auto* content = new QWidget(this);
    auto* rows = new QVBoxLayout(content);
    // refresh shows this message only while no shortcut names are loaded. The rows holder beneath
    // it is filled by refreshShortcutRows.
    noShortcuts_ = plainLabel(localized("В программе «Команды» пока нет быстрых команд."), content);
    noShortcuts_->setObjectName("noShortcuts");
    noShortcuts_->setForegroundRole(QPalette::PlaceholderText);
    noShortcuts_->setWordWrap(true);
    rows->addWidget(noShortcuts_);
    shortcutRows_ = new QWidget(content);
    new QVBoxLayout(shortcutRows_);
    shortcutRows_->layout()->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(shortcutRows_);
    return content;
}

QWidget* RevurSettingsView::buildShelf() {
    auto* content = new QWidget(this);
    auto* rows = new QVBoxLayout(content);
    screenshots_ = settingSwitch(content, "shelfScreenshots", "Показывать недавние снимки экрана",
                                 [this](bool on) { s_.settings.setShelfScreenshots(on); });
    rows->addWidget(screenshots_);
    return content;
}

QWidget* RevurSettingsView::buildHook() {
    auto* content = new QWidget(this);
    auto* rows = new QVBoxLayout(content);
    auto* line = new QHBoxLayout();
    hookState_ = new SymbolLine(false, content);
    hookState_->setObjectName("hookState");
    line->addWidget(hookState_, 1);
    hookButton_ = new QPushButton(content);
    hookButton_->setObjectName("hookButton");
    // The action is chosen from the current hook state at the moment of the click, matching the
    // label refresh gave the button from the same hookRow.
    connect(hookButton_, &QPushButton::clicked, this, [this] {
        if (SettingsForm::hookRow(s_.model.state().hook).connects)
            connectHook();
        else
            disconnectHook();
    });
    line->addWidget(hookButton_);
    rows->addLayout(line);
    // Built once with fixed text; refresh shows it only while the last connect or disconnect
    // failed.
    hookFailure_ = new SymbolLine(true, content);
    hookFailure_->setObjectName("hookFailure");
    hookFailure_->show(
        {SettingsForm::hookFailedText, "", SettingsForm::warningSymbol, Tint::orange});
    rows->addWidget(hookFailure_);
    return content;
}

QWidget* RevurSettingsView::buildOpening() {
    auto* content = new QWidget(this);
    auto* rows = new QVBoxLayout(content);
    hover_ = settingSwitch(content, "openOnHover", "Раскрывать при наведении",
                           [this](bool on) { s_.settings.setOpenOnHover(on); });
    rows->addWidget(hover_);

    hotkey_ = new QComboBox();
    hotkey_->setObjectName("hotkey");
    // A hotkey label is localized only when PanelGestures says so, and is otherwise shown as it
    // stands. The id is the item data that refresh matches against settings.hotkey().
    for (const auto& row : PanelGestures::hotkeys)
        hotkey_->addItem(PanelGestures::hotkeyLabelLocalized(row) ? localized(row.label)
                                                                  : fromUtf8(row.label),
                         fromUtf8(row.id));
    connect(hotkey_, &QComboBox::activated, this, [this](int index) {
        s_.settings.setHotkey(hotkey_->itemData(index).toString().toStdString());
        refresh();
    });
    rows->addWidget(pickerRow(localized("Клавиша"), hotkey_, content));
    hotkeyTaken_ = new SymbolLine(true, content);
    hotkeyTaken_->setObjectName("hotkeyTaken");
    hotkeyTaken_->show({"Эти клавиши заняла другая программа: выберите другие.", "",
                        SettingsForm::warningSymbol, Tint::orange});
    rows->addWidget(hotkeyTaken_);
    // The Wayland note is added only when the services report a Wayland session, and this check is
    // made once, at construction.
    if (s_.wayland) {
        auto* note = calloutLabel(localized("В сеансе Wayland клавиша срабатывает, только пока "
                                            "в фокусе окно программы для X11."),
                                  content);
        note->setObjectName("waylandNote");
        rows->addWidget(note);
    }

    // When there are no display choices no picker is built and display_ is not set here; refresh
    // checks it before use.
    auto choices = SettingsForm::displayChoices(screens_, showAll_);
    if (!choices.empty()) {
        display_ = new QComboBox();
        display_->setObjectName("display");
        for (const auto& choice : choices)
            display_->addItem(choice.localize ? localized(choice.title)
                                              : QString::fromStdString(choice.title),
                              QString::fromStdString(choice.value));
        connect(display_, &QComboBox::activated, this, [this](int index) {
            s_.settings.setDisplay(display_->itemData(index).toString().toStdString());
            refresh();
        });
        displayRow_ = pickerRow(localized("Дисплей"), display_, content);
        rows->addWidget(displayRow_);
    }

    swipe_ =
        settingSwitch(content, "swipe", "Раскрывать смахиванием вниз, закрывать смахиванием вверх",
                      [this](bool on) { s_.settings.setSwipe(on); });
    rows->addWidget(swipe_);
    rows->addWidget(calloutLabel(localized("Щелчок по панели раскрывает её всегда. Поверх "
                                           "полноэкранных программ панель не показывается, но "
                                           "клавиша раскрывает её и там."),
                                 content));
    return content;
}

QWidget* RevurSettingsView::buildLook() {
    auto* content = new QWidget(this);
    auto* rows = new QVBoxLayout(content);
    accent_ = new QComboBox();
    accent_->setObjectName("accent");
    // Each accent entry shows a filled circle in its own colour and carries the accent's id as
    // data.
    for (const auto& accent : RevurSettings::accents())
        accent_->addItem(statusSymbol("circle.fill", colourOf(accent.colour)),
                         localized(accent.name), fromUtf8(accent.id));
    connect(accent_, &QComboBox::activated, this, [this](int index) {
        s_.settings.setAccent(accent_->itemData(index).toString().toStdString());
        refresh();
    });
    rows->addWidget(pickerRow(localized("Цвет «ждёт вас»"), accent_, content));
    animate_ = settingSwitch(content, "animate", "Плавное появление панели",
                             [this](bool on) { s_.settings.setAnimate(on); });
    rows->addWidget(animate_);
    return content;
}

QWidget* RevurSettingsView::buildCompanion() {
    auto* content = new QWidget(this);
    auto* rows = new QVBoxLayout(content);
    auto* status = new QHBoxLayout();
    status->addWidget(plainLabel(QStringLiteral("Ulmar Vesko"), content));
    status->addStretch();
    // The label holds a rich-text link. The link's target is ignored, and activating it opens
    // companionPage instead.
    downloadLink_ = new QLabel(content);
    downloadLink_->setObjectName("companionDownload");
    downloadLink_->setTextFormat(Qt::RichText);
    downloadLink_->setTextInteractionFlags(Qt::LinksAccessibleByMouse |
                                           Qt::LinksAccessibleByKeyboard);
    connect(downloadLink_, &QLabel::linkActivated, this,
            [this] { s_.workspace.openURL(s_.companionPage); });
    status->addWidget(downloadLink_);
    companionStatus_ = new SymbolLine(false, content);
    companionStatus_->setObjectName("companionStatus");
    status->addWidget(companionStatus_);
    rows->addLayout(status);

    notYet_ = calloutLabel(localized(SettingsForm::notYetText), content);
    notYet_->setObjectName("companionNotYet");
    rows->addWidget(notYet_);

    auto* lines = new QVBoxLayout();
    lines->setSpacing(4);
    // first suppresses extra space before the opening heading, and every later heading gets 4
    // pixels above it.
    bool first = true;
    for (const auto& entry : SettingsForm::companionLines()) {
        if (entry.heading) {
            if (!first) lines->addSpacing(4);
            auto* heading = plainLabel(localized(entry.label.key), content);
            makeCallout(heading);
            // Headings use the callout style at medium weight.
            QFont font = heading->font();
            font.setWeight(QFont::Medium);
            heading->setFont(font);
            lines->addWidget(heading);
        } else {
            auto* line = new SymbolLine(true, content);
            line->show(entry.label);
            lines->addWidget(line);
        }
        first = false;
    }
    rows->addLayout(lines);
    return content;
}

// The three companion facts from the model's state, in the order of Companion's fields.
SettingsForm::Companion RevurSettingsView::companion() const {
    const RevurState& state = s_.model.state();
    return {state.veskoInstalled, state.veskoTalks, state.veskoVersion};
}

// Many notifications in one event loop turn lead to a single refresh: the flag blocks new timers
// until the zero-delay timer runs and clears it. The timer is tied to this view as its context, so
// it does not fire once the view is destroyed.
void RevurSettingsView::scheduleRefresh() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        refreshQueued_ = false;
        refresh();
    });
}

// Section visibility comes from SettingsForm::sections for the enabled blocks, and any recorded
// section missing from that list is hidden.
void RevurSettingsView::refresh() {
    const RevurSettings& settings = s_.settings;
    const RevurState& state = s_.model.state();
    auto shown = SettingsForm::sections(settings.blocks(), showAll_);
    for (auto& [which, widget] : sections_)
        widget->setVisible(std::find(shown.begin(), shown.end(), which) != shown.end());

    auto facts = companion();
    for (RevurBlock block : RevurBlocks::allCases) {
        // Each setChecked in refresh runs under a QSignalBlocker, so toggled does not fire and
        // write the same value back.
        QSignalBlocker quiet(blockSwitches_[block]);
        blockSwitches_[block]->setChecked(settings.blocks().count(block) > 0);
        auto warning = SettingsForm::blockWarning(block, facts, showAll_);
        // A warning line is filled only when there is a warning and hidden otherwise, so it keeps
        // its old text while hidden.
        if (warning) blockWarnings_[block]->show(*warning);
        blockWarnings_[block]->setVisible(warning.has_value());
    }

    for (auto& [id, toggle] : providerSwitches_) {
        QSignalBlocker quiet(toggle);
        toggle->setChecked(settings.providers().count(id) > 0);
    }
    lowPercent_->setCurrentIndex(indexOf(lowPercent_, QVariant::fromValue(settings.lowPercent())));

    accessRow_->setVisible(SettingsForm::showsAccessLine(state.calendarAccess, showAll_));
    refreshCalendarRows();
    lead_->setCurrentIndex(indexOf(lead_, QVariant::fromValue(settings.calendarLead())));
    {
        QSignalBlocker quiet(allDay_);
        allDay_->setChecked(settings.calendarAllDay());
    }
    // A field being edited keeps the user's text and is overwritten from the store only while it
    // has no focus.
    if (!calendarFolder_->hasFocus())
        calendarFolder_->setText(
            QString::fromStdString(settings.store().text("calendarFolder").value_or("")));
    if (!calendarAddresses_->hasFocus()) {
        auto stored = RevurSettings::stringArray(settings.store(), "calendarAddresses");
        calendarAddresses_->setText(QString::fromStdString(
            SettingsForm::addressText(stored.value_or(std::vector<std::string>{}))));
    }
    // The agenda follows the lead and the all-day choice at once, whoever changed them.
    std::pair<std::int64_t, bool> lead{settings.calendarLead(), settings.calendarAllDay()};
    // leadChanged is true only when an earlier refresh has recorded a pair and the pair now
    // differs, so the first refresh never counts as a change. For example, going from (15, false)
    // to (15, true) triggers refreshFast at the end.
    bool leadChanged = seenLead_ && *seenLead_ != lead;
    seenLead_ = lead;

    for (auto& [toggle, get] : systemSwitches_) {
        QSignalBlocker quiet(toggle);
        toggle->setChecked(get(settings));
    }

    noShortcuts_->setVisible(shortcutNames_.empty());
    refreshShortcutRows();
    {
        QSignalBlocker quiet(screenshots_);
        screenshots_->setChecked(settings.shelfScreenshots());
    }

    auto hook = SettingsForm::hookRow(state.hook);
    hookState_->show(hook.state);
    hookButton_->setText(localized(hook.button));
    // hookFailed_ is set only by connectHook and disconnectHook, so the failure line stays until
    // the next attempt succeeds.
    hookFailure_->setVisible(hookFailed_);

    {
        QSignalBlocker quiet(hover_);
        hover_->setChecked(settings.openOnHover());
    }
    hotkey_->setCurrentIndex(indexOf(hotkey_, QString::fromStdString(settings.hotkey())));
    hotkeyTaken_->setVisible(SettingsForm::showsHotkeyWarning(settings.hotkeyTaken(), showAll_));
    if (display_)
        display_->setCurrentIndex(indexOf(display_, QString::fromStdString(settings.display())));
    {
        QSignalBlocker quiet(swipe_);
        swipe_->setChecked(settings.swipe());
    }
    accent_->setCurrentIndex(indexOf(accent_, QString::fromStdString(settings.accent())));
    {
        QSignalBlocker quiet(animate_);
        animate_->setChecked(settings.animate());
    }

    // companionStatus receives only the host part of companionPage.
    auto status = SettingsForm::companionStatus(
        facts, QUrl(QString::fromStdString(s_.companionPage)).host().toStdString());
    downloadLink_->setVisible(status.downloadLink);
    companionStatus_->setVisible(!status.downloadLink);
    // The text is HTML-escaped before it goes into the anchor, because the label renders rich
    // text. The href is a fixed word, since the linkActivated handler opens companionPage itself.
    if (status.downloadLink) {
        QString text = localized(status.label.key) + QString::fromStdString(status.label.verbatim);
        downloadLink_->setText(QStringLiteral("<a href=\"page\">%1</a>").arg(text.toHtmlEscaped()));
    } else {
        companionStatus_->show(status.label);
    }
    notYet_->setVisible(SettingsForm::showsNotYet(facts, showAll_));
    phoneRow_->refresh();

    // The quick model refresh runs last, after every control is up to date. It runs only for a
    // real lead change and only when the model provides the function.
    if (leadChanged && s_.model.refreshFast) s_.model.refreshFast();
}

// Rows are rebuilt when the calendar list differs from the last one built, or when the holder has
// no checkbox. The second case always holds while the list is empty, making it a cheap rebuild of
// nothing.
void RevurSettingsView::refreshCalendarRows() {
    if (builtCalendars_ != calendars_ || calendarRows_->findChildren<QCheckBox*>().empty()) {
        clearRows(calendarRows_);
        for (const auto& calendar : calendars_) {
            auto* row = new QWidget(calendarRows_);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(6);
            auto* toggle = new QCheckBox(buttonText(calendar.title), row);
            toggle->setObjectName(QStringLiteral("calendar"));
            // The calendar id travels on the checkbox as a property, so the loop below can match
            // it against the excluded set.
            toggle->setProperty("calendarID", QString::fromStdString(calendar.id));
            toggle->setIcon(statusSymbol("circle.fill", colourOf(calendar.colour)));
            toggle->setIconSize(QSize(8, 8));
            // The id is copied out so the lambda does not refer into calendars_, which later loads
            // replace.
            std::string id = calendar.id;
            connect(toggle, &QCheckBox::toggled, this,
                    [this, id](bool shown) { setCalendar(id, shown); });
            line->addWidget(toggle);
            line->addStretch();
            auto* source = calloutLabel(QString::fromStdString(calendar.source), row);
            source->setWordWrap(false);
            line->addWidget(source);
            calendarRows_->layout()->addWidget(row);
        }
        builtCalendars_ = calendars_;
    }
    // Checked means shown: a calendar is checked unless its id is in the excluded set.
    for (QCheckBox* toggle : calendarRows_->findChildren<QCheckBox*>()) {
        QSignalBlocker quiet(toggle);
        std::string id = toggle->property("calendarID").toString().toStdString();
        toggle->setChecked(!s_.settings.calendarExcluded().count(id));
    }
}

void RevurSettingsView::refreshShortcutRows() {
    // shortcutRows combines the loaded names with the stored shortcut choices. Rows are rebuilt
    // only when the ordered name list changes, and the toggles are then matched to rows by
    // position.
    auto rows = SettingsForm::shortcutRows(shortcutNames_, s_.settings.shortcuts());
    std::vector<std::string> names;
    for (const auto& row : rows)
        names.push_back(row.name);
    if (names != builtShortcuts_) {
        clearRows(shortcutRows_);
        for (const auto& name : names) {
            auto* toggle = new QCheckBox(buttonText(name), shortcutRows_);
            toggle->setProperty("shortcutName", QString::fromStdString(name));
            connect(toggle, &QCheckBox::toggled, this,
                    [this, name](bool on) { setShortcut(name, on); });
            shortcutRows_->layout()->addWidget(toggle);
        }
        builtShortcuts_ = names;
    }
    auto toggles = shortcutRows_->findChildren<QCheckBox*>(Qt::FindDirectChildrenOnly);
    // The loop stops at the shorter of rows and toggles, so it never indexes past either list.
    for (std::size_t i = 0; i < rows.size() && i < static_cast<std::size_t>(toggles.size()); ++i) {
        QSignalBlocker quiet(toggles[static_cast<qsizetype>(i)]);
        toggles[static_cast<qsizetype>(i)]->setChecked(rows[i].on);
        toggles[static_cast<qsizetype>(i)]->setEnabled(rows[i].enabled);
    }
}

// The lists are reloaded every time the view is shown, after the base class has handled the event.
void RevurSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    loadLists();
}

void RevurSettingsView::loadLists() {
    // With showAll_ set, nothing is loaded and no refresh runs here.
    if (showAll_) return;
    if (s_.model.readHookState) s_.model.readHookState();
    // Calendars and shortcut names are loaded only for blocks that are on, and refresh then draws
    // the new lists.
    if (s_.settings.blocks().count(RevurBlock::calendar)) calendars_ = s_.calendar.calendars();
    if (s_.settings.blocks().count(RevurBlock::shortcuts)) loadShortcutNames();
    refresh();
}

// The names are read on the background executor and handed back through the main executor. The
// weak pointer, together with the pointer the destructor clears, makes a result that arrives after
// the view is gone do nothing. Copies of the list function and the executor pointer are captured,
// not this.
void RevurSettingsView::loadShortcutNames() {
    if (!s_.shortcutNames) return;
    std::weak_ptr<RevurSettingsView*> weak = alive_;
    Executor* main = &s_.main;
    auto list = s_.shortcutNames;
    s_.background.post([weak, main, list] {
        auto names = list();
        main->post([weak, names = std::move(names)] {
            auto self = weak.lock();
            if (!self || !*self) return;
            (*self)->shortcutNames_ = names;
            (*self)->refresh();
        });
    });
}

// Turning a block on stores it first and then loads that block's data: shortcut names in the
// background, or calendars. If calendar access is already answered, the list is read at once.
// Otherwise the window is brought forward and a callback waits for the access answer to reload the
// calendars. Either way the model is asked for a quick refresh and the form is redrawn.
void RevurSettingsView::setBlock(RevurBlock block, bool on) {
    auto blocks = s_.settings.blocks();
    if (on) {
        blocks.insert(block);
        s_.settings.setBlocks(std::move(blocks));
        if (block == RevurBlock::shortcuts) {
            loadShortcutNames();
        } else if (block == RevurBlock::calendar) {
            if (s_.calendar.access() != RevurCalendar::Access::unknown) {
                calendars_ = s_.calendar.calendars();
                s_.calendar.forget();
            } else {
                // The answer comes back on the main thread, whatever it is.
                if (QWidget* top = window()) {
                    top->raise();
                    top->activateWindow();
                }
                // The answer callback holds only a weak pointer, so a view closed before the user
                // answers is never touched.
                std::weak_ptr<RevurSettingsView*> weak = alive_;
                s_.calendar.accessAnswered([weak](RevurCalendar::Access) {
                    auto self = weak.lock();
                    if (self && *self) (*self)->reloadCalendars();
                });
            }
        }
    } else {
        blocks.erase(block);
        s_.settings.setBlocks(std::move(blocks));
    }
    if (s_.model.refreshFast) s_.model.refreshFast();
    refresh();
}

// Runs both after the access answer and when the calendar sources change.
void RevurSettingsView::reloadCalendars() {
    calendars_ = s_.calendar.calendars();
    s_.calendar.forget();
    if (s_.model.refreshFast) s_.model.refreshFast();
    refresh();
}

// withProvider returns a new set, so the stored set is replaced rather than edited in place.
void RevurSettingsView::setProvider(const std::string& id, bool on) {
    s_.settings.setProviders(SettingsForm::withProvider(s_.settings.providers(), id, on));
    refresh();
}

// Besides storing the excluded set, this calls forget on the calendar source and asks the model
// for a quick refresh before redrawing.
void RevurSettingsView::setCalendar(const std::string& id, bool shown) {
    s_.settings.setCalendarExcluded(
        SettingsForm::withCalendar(s_.settings.calendarExcluded(), id, shown));
    s_.calendar.forget();
    if (s_.model.refreshFast) s_.model.refreshFast();
    refresh();
}

void RevurSettingsView::setShortcut(const std::string& name, bool on) {
    s_.settings.setShortcuts(SettingsForm::withShortcut(s_.settings.shortcuts(), name, on));
    refresh();
}

// The path is absent when no path function is given, and connect receives it as is. After the
// attempt the hook state is read again so the row shows the state read back, and a false result
// turns on the failure line.
void RevurSettingsView::connectHook() {
    std::optional<std::string> path = s_.executablePath ? s_.executablePath() : std::nullopt;
    bool done = PermissionHook::connect(path, s_.hookSettings);
    if (s_.model.readHookState) s_.model.readHookState();
    hookFailed_ = !done;
    refresh();
}

void RevurSettingsView::disconnectHook() {
    // Disconnecting sets the hook to nothing, and its result is handled as in connectHook.
    bool done = PermissionHook::set(std::nullopt, s_.hookSettings);
    if (s_.model.readHookState) s_.model.readHookState();
    hookFailed_ = !done;
    refresh();
}

// When calendarFolderValue gives nothing, the field reverts to the stored value. Otherwise the
// field shows the returned value. An unchanged value stops there, an empty one removes the key,
// and any other value is stored. Only a real change restarts the calendar sources.
void RevurSettingsView::storeCalendarFolder() {
    auto value = SettingsForm::calendarFolderValue(calendarFolder_->text().toStdString(), s_.home);
    auto& store = s_.settings.store();
    auto stored = store.text("calendarFolder").value_or("");
    if (!value) {
        // Not a place on this machine: the field shows what is stored.
        calendarFolder_->setText(QString::fromStdString(stored));
        return;
    }
    calendarFolder_->setText(QString::fromStdString(*value));
    if (*value == stored) return;
    if (value->empty())
        store.remove("calendarFolder");
    else
        store.set("calendarFolder", platform::PlistValue(*value));
    calendarSourcesChanged();
}

// The typed text is parsed into a list and written back in addressText's form, so the field shows
// what was kept. An unchanged list stops there, an empty list removes the key rather than storing
// an empty array, and any other list is stored as an array before the calendar sources restart.
void RevurSettingsView::storeCalendarAddresses() {
    auto addresses = SettingsForm::addressList(calendarAddresses_->text().toStdString());
    calendarAddresses_->setText(QString::fromStdString(SettingsForm::addressText(addresses)));
    auto& store = s_.settings.store();
    if (RevurSettings::stringArray(store, "calendarAddresses")
            .value_or(std::vector<std::string>{}) == addresses)
        return;
    if (addresses.empty()) {
        store.remove("calendarAddresses");
    } else {
        platform::PlistArray array;
        for (const auto& address : addresses)
            array.emplace_back(address);
        store.set("calendarAddresses", platform::PlistValue(std::move(array)));
    }
    calendarSourcesChanged();
}

// Stops the calendar source, then reloads calendars only while the calendar block is on; otherwise
// it only redraws.
void RevurSettingsView::calendarSourcesChanged() {
    s_.calendar.stop();
    if (s_.settings.blocks().count(RevurBlock::calendar))
        reloadCalendars();
    else
        refresh();
}

} // namespace ulmar
