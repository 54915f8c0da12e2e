/*
 * Builds the Qt widgets of the open panel's blocks from the plain content that the decision
 * helpers (CalendarBlock, SoundBlock, DevBlock and others) derive from a RevurState. Each button,
 * menu entry and note edit is routed to a BlockActions callback through BlockActions::run. Most
 * blocks derive from BlockColumn, and most setState methods clear the column and rebuild every row
 * on each call. A few values outlive a rebuild: the shortcut run gate, the note's update guard,
 * and the developer block's hovered rows and stop-button states, which are keyed by row identity.
 * File-local helpers build horizontal rows and right-aligned trailing groups.
 */
#include "Ulmar_Kovel/Blocks/BlockWidgets.h"

#include "Ulmar_Kovel/Blocks/CalendarBlock.h"
#include "Ulmar_Kovel/Blocks/GitHubBlock.h"
#include "Ulmar_Kovel/Blocks/MacsBlock.h"
#include "Ulmar_Kovel/Blocks/QuotaSpark.h"
#include "Ulmar_Kovel/Blocks/ScriptsBlock.h"
#include "Ulmar_Kovel/Blocks/ShortcutsBlock.h"
#include "Ulmar_Kovel/Blocks/SoundBlock.h"
#include "Ulmar_Kovel/Blocks/SystemLines.h"
#include "Ulmar_Kovel/Blocks/TimerMenu.h"
#include "Ulmar_Kovel/Shell/StatusSymbols.h"
#include "Ulmar_Kovel/Shell/Texts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

namespace ulmar {

namespace {

// Point sizes: bodySize serves the larger blocks (meeting row, calendar, system lines, sound,
// shortcuts header, note), and rowSize the compact rows of the scripts, developer, GitHub and
// other-Mac blocks.
constexpr double bodySize = 12.5;
constexpr double rowSize = 12;

// Passes the Russian source text through Texts::localized to get the QString shown in the panel.
QString shownText(std::string_view russian) {
    return Texts::localized(russian);
}

/// A row widget holding a horizontal layout.
QWidget* rowWidget(QHBoxLayout*& row, int spacing = 8) {
    // row is set to the layout that blockRow makes for the new widget with the given spacing; the
    // caller adds children through row and then hands the widget to a column.
    auto* widget = new QWidget;
    row = blockRow(widget, spacing);
    return widget;
}

// Puts a fixed gap of minimum pixels before an expanding stretch. Everything added afterwards is
// pushed to the right edge, yet it always keeps at least that gap from the items before it.
void addStretch(QHBoxLayout* row, int minimum = 8) {
    row->addSpacing(minimum);
    row->addStretch(1);
}

/// The "Войти" button of a meeting.
PlainButton* joinButton(const std::string& tooltip, Tint tint) {
    // A link-styled button that carries a meeting-specific tooltip; callers connect its click
    // themselves.
    auto* button = PlainButton::link(shownText("Войти"), tint);
    button->setToolTip(qText(tooltip));
    return button;
}

} // namespace

// MARK: - Meeting row

MeetingRowWidget::MeetingRowWidget(const AgendaEvent& event, Date now, BlockActions actions,
                                   QWidget* parent)
    : HoverRow(parent), id_(event.id), actions_(std::move(actions)) {
    // MeetingRow::content decides the icon, tint, text, optional link and join tooltip for this
    // event at now; of these, only the link is kept, for join().
    auto content = MeetingRow::content(event, now);
    link_ = content.link;
    row()->addWidget(new SymbolView(content.icon, content.tint, 11, 14));
    row()->addWidget(new BlockText(content.text, content.tint, bodySize));
    addStretch(row());
    // The hide button starts hidden and becomes visible only while the pointer is over the row,
    // through onHover.
    auto* hideButton = new PlainButton(shownText("Скрыть"), Tint::secondary, bodySize);
    hideButton->setToolTip(shownText("Больше не напоминать об этой встрече"));
    hideButton->setVisible(false);
    // Calls MeetingRowWidget::hide, which reports the meeting through hideMeeting; it does not
    // hide the widget itself.
    QObject::connect(hideButton, &QPushButton::clicked, this, [this] { hide(); });
    row()->addWidget(hideButton);
    hideButton_ = hideButton;
    // The join button exists only when the event has a link.
    if (link_) {
        auto* join = joinButton(content.joinTooltip, Tint::primary);
        QObject::connect(join, &QPushButton::clicked, this, [this] { this->join(); });
        row()->addWidget(join);
    }
    onHover = [this](bool hovered) { hideButton_->setVisible(hovered); };
}

// Passes the event id captured at construction to hideMeeting.
void MeetingRowWidget::hide() {
    BlockActions::run(actions_.hideMeeting, id_);
}

// Order: onAct runs first, then the meeting is hidden so it is not offered again, then its link is
// opened. Without a link, only the first two steps run.
void MeetingRowWidget::join() {
    BlockActions::run(actions_.onAct);
    BlockActions::run(actions_.hideMeeting, id_);
    if (link_) BlockActions::run(actions_.openURL, *link_);
}

// MARK: - Calendar block

CalendarBlockWidget::CalendarBlockWidget(BlockActions actions, platform::Calendar calendar,
                                         std::string locale, QWidget* parent)
    : BlockColumn(5, parent), actions_(std::move(actions)), calendar_(std::move(calendar)),
      locale_(std::move(locale)) {}

// Rebuilds the whole block from CalendarBlock::content in this order: heading, optional
// calendar-access prompt, optional all-day line, today's lines, optional "more" line, optional
// tomorrow line.
void CalendarBlockWidget::setState(const RevurState& state) {
    clear();
    auto content = CalendarBlock::content(state, calendar_, locale_);
    add(new BlockText(Texts::shown("Календарь"), Tint::primary, bodySize));
    if (content.accessPrompt) {
        QHBoxLayout* row;
        QWidget* prompt = rowWidget(row);
        row->addWidget(
            new BlockText(Texts::shown("Нет доступа к календарям."), Tint::secondary, bodySize));
        row->addStretch(1);
        auto* open = PlainButton::link(shownText("Системные настройки"), Tint::primary);
        // The button is the connection's context, so the handler ends with the button; a click
        // runs onAct before opening the privacy settings.
        QObject::connect(open, &QPushButton::clicked, open, [this] {
            BlockActions::run(actions_.onAct);
            BlockActions::run(actions_.openPrivacySettings);
        });
        row->addWidget(open);
        add(prompt);
    }
    if (content.allDay) add(new BlockText(*content.allDay, Tint::secondary, bodySize));
    // Builds one event row: a time cell, a coloured dot, the title, an optional running marker and
    // an optional join link. It is used for both today's lines and tomorrow's line.
    auto addLine = [this](const CalendarBlock::Line& line) {
        QHBoxLayout* row;
        QWidget* widget = rowWidget(row);
        QHBoxLayout* timeRow;
        QWidget* time = rowWidget(timeRow, 4);
        if (line.label) timeRow->addWidget(new BlockText(*line.label, Tint::secondary, bodySize));
        auto* clock = new BlockText(line.time, Tint::secondary, bodySize);
        clock->monospacedDigits().keepWhole();
        timeRow->addWidget(clock);
        // Only time cells without a label get the 54-pixel minimum width; labelled cells size to
        // their text.
        if (!line.label) time->setMinimumWidth(54);
        row->addWidget(time);
        auto colour = line.dot;
        auto* dot = new QWidget;
        dot->setFixedSize(7, 7);
        // The dot colour comes from line.dot as RGB fractions. Hollow lines get a 1.5-pixel ring
        // in that colour and the others a filled square, both with a 3-pixel corner radius on the
        // 7 by 7 widget.
        dot->setStyleSheet(
            line.hollow ? QStringLiteral("border: 1.5px solid %1; border-radius: 3px;")
                              .arg(QColor::fromRgbF(colour.red, colour.green, colour.blue).name())
                        : QStringLiteral("background: %1; border-radius: 3px;")
                              .arg(QColor::fromRgbF(colour.red, colour.green, colour.blue).name()));
        dot->setObjectName(line.hollow ? "hollowDot" : "dot");
        row->addWidget(dot);
        row->addWidget(new BlockText(line.title, line.titleTint, bodySize));
        addStretch(row);
        if (line.running)
            row->addWidget(new BlockText(Texts::shown("идёт"), Tint::secondary, bodySize));
        if (line.link) {
            auto* join = joinButton(line.joinTooltip, Tint::secondary);
            // Copies the link out of line, which lives only for this call, so the click handler
            // owns its own string.
            std::string link = *line.link;
            QObject::connect(join, &QPushButton::clicked, join, [this, link] {
                BlockActions::run(actions_.onAct);
                BlockActions::run(actions_.openURL, link);
            });
            row->addWidget(join);
        }
        add(widget);
    };
    for (const auto& line : content.today)
        addLine(line);
    if (content.more) add(new BlockText(*content.more, Tint::secondary, bodySize));
    if (content.tomorrow) addLine(*content.tomorrow);
}

// MARK: - System lines

SystemLinesWidget::SystemLinesWidget(BlockActions actions, QWidget* parent)
    : BlockColumn(7, parent), actions_(std::move(actions)) {}

// Clears the column and adds one row per SystemLines::lines entry: icon, text and any number of
// buttons, each mapped to one BlockActions callback.
void SystemLinesWidget::setState(const RevurState& state) {
    clear();
    for (const auto& line : SystemLines::lines(state)) {
        QHBoxLayout* row;
        QWidget* widget = rowWidget(row);
        row->addWidget(new SymbolView(line.icon, line.tint, 11, 14));
        row->addWidget(new BlockText(line.text, Tint::primary, bodySize));
        addStretch(row);
        for (const auto& button : line.buttons) {
            auto* push = new PlainButton(qText(button.title), Tint::primary, bodySize);
            if (button.tooltip) push->setToolTip(qText(*button.tooltip));
            // The action is copied by value so the handler does not depend on line, which lives
            // only for this loop.
            auto action = button.action;
            QObject::connect(push, &QPushButton::clicked, push, [this, action] {
                using A = SystemLines::Action;
                switch (action) {
                case A::startRest:
                    // Starts a rest timer, passing 5 in the same position where the timer menu
                    // passes its entry's minutes.
                    BlockActions::run(actions_.startTimer, RevurTimer::Kind::rest, 5);
                    break;
                case A::dismissTimer:
                    BlockActions::run(actions_.dismissTimer);
                    break;
                case A::unmute:
                    // unmute and mute both go through muteMicrophones, with false and true
                    // respectively.
                    BlockActions::run(actions_.muteMicrophones, false);
                    break;
                case A::mute:
                    BlockActions::run(actions_.muteMicrophones, true);
                    break;
                case A::switchToLatin:
                    BlockActions::run(actions_.switchToLatin);
                    break;
                }
            });
            row->addWidget(push);
        }
        add(widget);
    }
}

// MARK: - Sound block

SoundBlockWidget::SoundBlockWidget(BlockActions actions, QWidget* parent)
    : BlockColumn(6, parent), actions_(std::move(actions)) {}

// Rebuilds the block from SoundBlock::content. It adds a device row with a popup menu when
// content.devices is set, and a player row with play/pause and next buttons when content.player is
// set. battery is handed to the decision, which may turn it into the text after the device name.
void SoundBlockWidget::setState(const RevurState& state, const RevurSettings& settings,
                                std::optional<std::int64_t> battery) {
    clear();
    auto content = SoundBlock::content(state, settings, battery);
    add(new BlockText(Texts::shown("Звук и плеер"), Tint::primary, bodySize));
    if (content.devices) {
        QHBoxLayout* row;
        QWidget* widget = rowWidget(row);
        row->addWidget(new SymbolView("speaker.wave.2.fill", Tint::secondary, 10, 14));
        auto* menuButton = new QToolButton;
        menuButton->setObjectName("deviceMenu");
        menuButton->setAutoRaise(true);
        // InstantPopup opens the menu on any click. The menu-indicator rule in the style sheet
        // removes Qt's own arrow, so only the chevron icon shows.
        menuButton->setPopupMode(QToolButton::InstantPopup);
        menuButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        menuButton->setLayoutDirection(Qt::RightToLeft); // the chevrons after the name
        menuButton->setText(menuText(content.devices->label));
        QFont menuFont = menuButton->font();
        menuFont.setPointSizeF(bodySize);
        menuButton->setFont(menuFont);
        menuButton->setIcon(statusSymbol("chevron.up.chevron.down", tintColour(Tint::secondary)));
        menuButton->setIconSize(QSize(8, 8));
        menuButton->setStyleSheet("QToolButton { color: white; border: none; } "
                                  "QToolButton::menu-indicator { image: none; }");
        menuButton->setToolTip(
            shownText("Куда Mac выводит звук и откуда берёт; как в настройках «Звук»"));
        // The menu is parented to the button and holds one titled section per entry of
        // content.devices->menu.
        auto* menu = new QMenu(menuButton);
        for (const auto& section : content.devices->menu) {
            menu->addSection(qText(section.title));
            for (const auto& item : section.items) {
                QAction* entry = menu->addAction(menuText(item.name));
                // Only checked devices get the checkmark icon; the others stay without an icon.
                if (item.checked) entry->setIcon(statusSymbol("checkmark", Qt::black));
                auto id = item.id;
                auto direction = item.direction;
                // id and direction are copied so the handler can call setDefaultDevice after
                // content is gone.
                QObject::connect(entry, &QAction::triggered, menu, [this, id, direction] {
                    BlockActions::run(actions_.setDefaultDevice, id, direction);
                });
            }
        }
        menuButton->setMenu(menu);
        row->addWidget(menuButton);
        if (content.devices->battery) {
            auto* percent = new BlockText(*content.devices->battery, Tint::secondary, bodySize);
            percent->monospacedDigits().keepWhole();
            row->addWidget(percent);
        }
        row->addStretch(1);
        add(widget);
    }
    if (content.player) {
        QHBoxLayout* row;
        QWidget* widget = rowWidget(row);
        row->addWidget(new SymbolView("music.note", Tint::secondary, 10, 14));
        row->addWidget(new BlockText(content.player->text, content.player->tint, bodySize));
        addStretch(row);
        // Adds a 16 by 16 icon-only button; label becomes its accessible name and icon its object
        // name. command is captured as a string_view, so the text it views must outlive the
        // button.
        auto addButton = [&](const std::string& icon, std::string_view label,
                             std::string_view command) {
            auto* button = new PlainButton({}, Tint::primary);
            button->setIcon(statusSymbol(icon, Qt::white));
            button->setIconSize(QSize(12, 12));
            button->setFixedSize(16, 16);
            button->setAccessibleName(qText(label));
            button->setObjectName(qText(icon));
            QObject::connect(button, &QPushButton::clicked, button, [this, command] {
                BlockActions::run(actions_.sendPlayerCommand, command);
            });
            row->addWidget(button);
        };
        // Play/pause takes its icon and label from the content, so it follows the player state;
        // next always uses the forward icon.
        addButton(content.player->playIcon, content.player->playLabel, RevurSystem::playPause);
        addButton("forward.fill", Texts::shown("Следующая"), RevurSystem::nextTrack);
        add(widget);
    }
}

// MARK: - Shortcuts and note

ShortcutsBlockWidget::ShortcutsBlockWidget(BlockActions actions, QWidget* parent)
    : BlockColumn(6, parent), actions_(std::move(actions)) {}

// Rebuilds the header (with an optional note) and a grid of shortcut buttons. Each call resets the
// run gate from ShortcutsBlock::mayRun(state).
void ShortcutsBlockWidget::setState(const RevurState& state, const RevurSettings& settings) {
    clear();
    // Once a click sets this to false, only the next setState can open the gate again.
    mayRun_ = ShortcutsBlock::mayRun(state);
    auto content = ShortcutsBlock::content(state, settings);
    QHBoxLayout* header;
    QWidget* headerWidget = rowWidget(header, 12);
    header->addWidget(new BlockText(Texts::shown("Быстрые команды"), Tint::primary, bodySize));
    if (content.note) header->addWidget(new BlockText(*content.note, content.noteTint, 12));
    header->addStretch(1);
    add(headerWidget);
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(6);
    // Every column gets equal stretch and a 10-pixel minimum, so the buttons share the width
    // evenly.
    for (int column = 0; column < ShortcutsBlock::columns; ++column) {
        layout->setColumnStretch(column, 1);
        layout->setColumnMinimumWidth(column, 10);
    }
    int index = 0;
    for (const auto& button : content.buttons) {
        auto* push = new QPushButton;
        push->setObjectName(qText(button.name));
        push->setEnabled(button.enabled);
        push->setFlat(true);
        // The disabled rule dims the text of buttons whose enabled flag is false.
        push->setStyleSheet(
            "QPushButton { background: rgba(255,255,255,23); border-radius: 6px; border: none;"
            " padding: 4px 6px; text-align: left; color: white; }"
            "QPushButton:disabled { color: rgba(255,255,255,100); }");
        push->setIcon(statusSymbol(button.icon, tintColour(Tint::secondary)));
        push->setIconSize(QSize(12, 12));
        QFont font = push->font();
        font.setPointSizeF(12);
        push->setFont(font);
        // Cut at the tail to the column's width when painted.
        push->setText(QFontMetrics(font)
                          .elidedText(qText(button.name), Qt::ElideRight, 140)
                          .replace('&', "&&"));
        // convertFromPlainText keeps the full name from being read as rich text in the tooltip.
        push->setToolTip(Qt::convertFromPlainText(qText(button.name)));
        push->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The name is copied because button belongs to content, which is gone once setState
        // returns.
        std::string name = button.name;
        QObject::connect(push, &QPushButton::clicked, push, [this, name] {
            if (!mayRun_) return; // one Shortcut at a time across the panel
            mayRun_ = false;
            BlockActions::run(actions_.runShortcut, name);
        });
        // Fills the grid row by row: with ShortcutsBlock::columns at 3, index 4 lands at row 1,
        // column 1.
        layout->addWidget(push, index / ShortcutsBlock::columns, index % ShortcutsBlock::columns);
        ++index;
    }
    add(grid);
}

// field_ is created in the initializer list and is connected to edited() only after it exists. It
// is added to the column below the heading.
NoteBlockWidget::NoteBlockWidget(BlockActions actions, QWidget* parent)
    : BlockColumn(5, parent), actions_(std::move(actions)), field_(new QPlainTextEdit) {
    add(new BlockText(Texts::shown("Заметка"), Tint::primary, bodySize));
    field_->setPlaceholderText(shownText("Запишите мысль…"));
    QFont font = field_->font();
    font.setPointSizeF(bodySize);
    field_->setFont(font);
    field_->setFrameStyle(QFrame::NoFrame);
    field_->setStyleSheet("QPlainTextEdit { background: rgba(255,255,255,23); border-radius: 6px;"
                          " padding: 5px 7px; color: white; }");
    field_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Presses in the text area reach eventFilter, which asks for key focus before the field
    // handles the press.
    field_->viewport()->installEventFilter(this);
    QObject::connect(field_, &QPlainTextEdit::textChanged, this, [this] { edited(); });
    add(field_);
    // Sizes the still-empty field to one line before any state arrives.
    fitHeight();
}

// Writes into the field only when the model's note differs from what the field shows.
void NoteBlockWidget::setState(const RevurState& state) {
    QString text = qText(state.note);
    if (field_->toPlainText() == text) return; // keeps the cursor while typing
    // updating_ makes the textChanged signal from setPlainText only refit the height, so the
    // model's own text is not sent back through editNote.
    updating_ = true;
    field_->setPlainText(text);
    updating_ = false;
    fitHeight();
}

// Runs on each textChanged. It refits the height, then returns early if the change came from code.
// Otherwise it clips the typed text with NoteBlock::clipped and reports the kept text through
// editNote.
void NoteBlockWidget::edited() {
    fitHeight();
    if (updating_) return;
    std::string typed = field_->toPlainText().toStdString();
    std::string kept = NoteBlock::clipped(typed);
    // If clipping changed the text, the clipped text is written back under updating_ and the
    // cursor is moved to the end.
    if (kept != typed) {
        updating_ = true;
        field_->setPlainText(qText(kept));
        field_->moveCursor(QTextCursor::End);
        updating_ = false;
    }
    // The kept text is reported even when nothing was cut.
    BlockActions::run(actions_.editNote, kept);
}

// Counts visual lines: each paragraph adds its wrapped line count, or 1 when it has no layout or
// no lines yet. The sum is clamped to 1..maxVisibleLines and converted to pixels. Example: with
// lineSpacing 15 and frameWidth 0, paragraphs of 3 and 2 lines give 5, clamped to 4, so the height
// is 4 × 15 + 10 + 0 + 4 = 74 pixels; further lines scroll.
void NoteBlockWidget::fitHeight() {
    QFontMetrics metrics(field_->font());
    int lines = 0;
    for (QTextBlock block = field_->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    lines = std::clamp(lines, 1, maxVisibleLines);
    field_->setFixedHeight(lines * metrics.lineSpacing() + 10 + 2 * field_->frameWidth() + 4);
}

// Returns the base class result, so the press is not consumed here.
bool NoteBlockWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_->viewport() && event->type() == QEvent::MouseButtonPress)
        BlockActions::run(actions_.takeKeyFocus); // and the field goes on with the press
    return BlockColumn::eventFilter(watched, event);
}

// MARK: - Timer menu

TimerMenuWidget::TimerMenuWidget(BlockActions actions, QWidget* parent)
    : QToolButton(parent), actions_(std::move(actions)) {
    // Opens its menu on any click and shows the label text beside the icon; the menu is owned by
    // the button and refilled by setState.
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setToolTip(shownText("Таймер: остаток виден в свёрнутой панели"));
    setMenu(new QMenu(this));
}

// On every call, restyles the button from TimerMenu::label and refills the menu from
// TimerMenu::entries. The old actions are cleared before the new ones are added.
void TimerMenuWidget::setState(const RevurState& state, bool timerSound) {
    auto label = TimerMenu::label(state);
    QColor colour = tintColour(label.tint);
    setText(qText(label.text));
    setIcon(label.icon ? statusSymbol(*label.icon, colour) : QIcon());
    setIconSize(QSize(10, 10));
    // HexArgb keeps the tint's alpha in the style sheet colour; the menu-indicator rule removes
    // Qt's arrow.
    setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }"
                                 "QToolButton::menu-indicator { image: none; }")
                      .arg(colour.name(QColor::HexArgb)));
    QMenu* entries = menu();
    entries->clear();
    for (const auto& entry : TimerMenu::entries(state, timerSound)) {
        using Kind = TimerMenu::Entry::Kind;
        // Dividers become separators and get no action.
        if (entry.kind == Kind::divider) {
            entries->addSeparator();
            continue;
        }
        QAction* action = entries->addAction(menuText(entry.title));
        switch (entry.kind) {
        case Kind::start:
            // entry is copied into the handler, which reads its timerKind and minutes at click
            // time.
            QObject::connect(action, &QAction::triggered, this, [this, entry] {
                BlockActions::run(actions_.startTimer, entry.timerKind, entry.minutes);
            });
            break;
        case Kind::stop:
            QObject::connect(action, &QAction::triggered, this,
                             [this] { BlockActions::run(actions_.stopTimer); });
            break;
        case Kind::sound:
            // The check state is set before toggled is connected, so filling the menu does not
            // fire setTimerSound.
            action->setCheckable(true);
            action->setChecked(entry.checked);
            QObject::connect(action, &QAction::toggled, this,
                             [this](bool on) { BlockActions::run(actions_.setTimerSound, on); });
            break;
        case Kind::divider:
            break;
        }
    }
}

// MARK: - Scripts

ScriptsBlockWidget::ScriptsBlockWidget(QWidget* parent) : BlockColumn(6, parent) {}

namespace {

/// The 44 × 3 point bar of a percentage.
class ProgressBar final : public QWidget {
public:
    explicit ProgressBar(double fill) : fill_(fill) {
        setFixedSize(static_cast<int>(ScriptsBlock::barWidth), 3);
    }
    double fill() const { return fill_; }

protected:
    // Draws the faint track across the full width, then a white part fill_ pixels wide from the
    // left edge, or from the right edge in right-to-left layouts. fill_ is used directly as a
    // pixel width, not as a fraction.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tintColour(Tint::faint));
        painter.drawRoundedRect(QRectF(0, 0, width(), 3), 1.5, 1.5);
        painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.8f));
        QRectF filled(0, 0, fill_, 3);
        if (layoutDirection() == Qt::RightToLeft) filled.moveRight(width());
        painter.drawRoundedRect(filled, 1.5, 1.5);
    }

private:
    double fill_;
};

} // namespace

// Rebuilds one row per ScriptsBlock::rows entry, each named after its item id. A row holds an
// optional detail, an optional progress bar and the trailing text.
void ScriptsBlockWidget::setState(const RevurState& state) {
    clear();
    add(revurHeading(Texts::shown("Свои задачи")));
    for (const auto& item : ScriptsBlock::rows(state)) {
        QHBoxLayout* row;
        QWidget* widget = rowWidget(row);
        widget->setObjectName(qText(item.id));
        row->addWidget(new SymbolView(item.icon, item.iconTint, 9, 12));
        row->addWidget(new BlockText(item.title, item.titleTint, rowSize));
        if (item.detail) row->addWidget(new BlockText(*item.detail, Tint::secondary, rowSize));
        addStretch(row);
        if (item.barFill) row->addWidget(new ProgressBar(*item.barFill));
        auto* trailing = new BlockText(item.trailing, Tint::secondary, rowSize);
        trailing->monospacedDigits().keepWhole();
        row->addWidget(trailing);
        add(widget);
    }
}

// MARK: - Developer block

DevBlockWidget::DevBlockWidget(BlockActions actions, QWidget* parent)
    : BlockColumn(6, parent), actions_(std::move(actions)) {}

// Stores the new content for rebuild and for the click handlers. It then drops the hover and
// stop-button flags of rows whose identity is gone, so a row that returns later starts fresh.
// Identities are watch bundle IDs, simulator udids and port ids, all kept in one set.
void DevBlockWidget::setState(const RevurState& state) {
    content_ = DevBlock::content(state);
    // Row flags live while a row with the same identity stays.
    std::set<std::string> ids;
    for (const auto& row : content_.watches)
        ids.insert(row.bundleID);
    for (const auto& row : content_.simulators)
        ids.insert(row.udid);
    for (const auto& row : content_.ports)
        ids.insert(row.port.id());
    std::erase_if(hovered_, [&](const auto& id) { return !ids.contains(id); });
    std::erase_if(stops_, [&](const auto& entry) { return !ids.contains(entry.first); });
    rebuild();
}

void DevBlockWidget::rebuild() {
    clear();
    add(revurHeading(Texts::shown("Разработка")));
    // Makes a HoverRow that starts in the remembered hover state for id. On each hover change it
    // records the state in hovered_ and calls apply to show or hide that row's buttons.
    auto hoverRow = [this](const std::string& id, std::function<void(HoverRow*, bool)> apply) {
        auto* row = new HoverRow;
        row->setObjectName(qText(id));
        row->setHovered(hovered_.contains(id));
        row->onHover = [this, id, row, apply](bool hovered) {
            if (hovered)
                hovered_.insert(id);
            else
                hovered_.erase(id);
            apply(row, hovered);
        };
        return row;
    };
    for (const auto& watch : content_.watches) {
        // The unwatch button is found by its object name, so that name and this lookup must match.
        auto* row = hoverRow(watch.bundleID, [](HoverRow* row, bool hovered) {
            if (auto* button = row->findChild<QPushButton*>("unwatch")) button->setVisible(hovered);
        });
        auto* layout = row->row();
        layout->addWidget(new SymbolView("shippingbox", Tint::secondary, 10, 12));
        auto* name = new BlockText(watch.name, Tint::primary, rowSize);
        name->elideMiddle();
        layout->addWidget(name);
        if (watch.version)
            layout->addWidget(new BlockText(*watch.version, Tint::secondary, rowSize));
        addStretch(layout);
        auto* unwatch = new PlainButton(shownText("Не следить"), Tint::primary, rowSize);
        unwatch->setObjectName("unwatch");
        unwatch->setToolTip(shownText("Больше не спрашивать App Store Connect об этой сборке"));
        // Initial visibility follows the remembered hover state, because rows are rebuilt while
        // the pointer may still be over them.
        unwatch->setVisible(row->hovered());
        std::string id = watch.bundleID;
        QObject::connect(unwatch, &QPushButton::clicked, unwatch,
                         [this, id] { BlockActions::run(actions_.stopWatching, id); });
        layout->addWidget(unwatch);
        layout->addWidget(new BlockText(watch.state, Tint::secondary, rowSize));
        add(row);
    }
    for (const auto& device : content_.simulators) {
        // mayShutDown is copied so the hover callback keeps the value from this content.
        bool mayShutDown = device.mayShutDown;
        auto* row = hoverRow(device.udid, [mayShutDown](HoverRow* row, bool hovered) {
            if (auto* button = row->findChild<QPushButton*>("shutDown"))
                button->setVisible(hovered && mayShutDown);
        });
        auto* layout = row->row();
        layout->addWidget(new SymbolView("iphone", Tint::secondary, 10, 12));
        auto* name = new BlockText(device.name, Tint::primary, rowSize);
        name->elideMiddle();
        layout->addWidget(name);
        addStretch(layout);
        auto* shutDown = new PlainButton(shownText("Выключить"), Tint::primary, rowSize);
        shutDown->setObjectName("shutDown");
        shutDown->setToolTip(
            shownText("Выключить этот симулятор. То, что в нём открыто, закроется."));
        shutDown->setVisible(row->hovered() && mayShutDown);
        std::string udid = device.udid, title = device.name;
        // The check reads content_ at click time rather than a captured value; a udid no longer
        // listed is not stopped by this check.
        QObject::connect(shutDown, &QPushButton::clicked, shutDown, [this, udid, title] {
            // A job may have taken the simulator since the row was drawn.
            for (const auto& current : content_.simulators)
                if (current.udid == udid && !current.mayShutDown) return;
            BlockActions::run(actions_.shutDownSimulator, udid, title);
        });
        layout->addWidget(shutDown);
        layout->addWidget(new BlockText(device.owner, device.ownerTint, rowSize));
        add(row);
    }
    if (content_.moreSimulators)
        add(new BlockText(*content_.moreSimulators, Tint::secondary, rowSize));
    for (const auto& port : content_.ports) {
        std::string id = port.port.id();
        // When the pointer leaves, stops_[id].pointerLeft() is called first. The stop button's
        // visibility, text and colour are then refreshed from that state.
        auto* row = hoverRow(id, [this, id](HoverRow* row, bool hovered) {
            if (!hovered) stops_[id].pointerLeft();
            if (auto* button = row->findChild<QPushButton*>("stop")) {
                button->setVisible(hovered);
                const auto& stop = stops_[id];
                button->setText(qText(stop.title()));
                button->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; }")
                                          .arg(tintColour(stop.tint()).name(QColor::HexArgb)));
            }
        });
        auto* layout = row->row();
        auto* reach = new SymbolView(port.icon, port.iconTint, 9, 12);
        reach->setToolTip(qText(port.iconTooltip));
        layout->addWidget(reach);
        auto* number = new BlockText(port.portText, Tint::primary, rowSize);
        number->monospacedDigits().keepWhole();
        layout->addWidget(number);
        layout->addWidget(new BlockText(port.programText, Tint::secondary, rowSize));
        addStretch(layout);
        // operator[] inserts a default StopButton for a port not seen before, so title and tint
        // always come from an entry.
        const auto& stop = stops_[id];
        auto* stopButton = new PlainButton(qText(stop.title()), stop.tint(), rowSize);
        stopButton->setObjectName("stop");
        stopButton->setToolTip(shownText("Попросить эту программу завершиться"));
        stopButton->setVisible(row->hovered());
        ListeningPort record = port.port;
        // Each click goes through stop.press(), and stopPort runs with the copied port record only
        // when it returns true. The button text and colour are then updated in place from the same
        // state.
        QObject::connect(
            stopButton, &QPushButton::clicked, stopButton, [this, id, record, stopButton] {
                auto& stop = stops_[id];
                if (stop.press()) BlockActions::run(actions_.stopPort, record);
                stopButton->setText(qText(stop.title()));
                stopButton->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; }")
                                              .arg(tintColour(stop.tint()).name(QColor::HexArgb)));
            });
        layout->addWidget(stopButton);
        auto* open = PlainButton::link(shownText("Открыть"), Tint::primary);
        open->setObjectName("open");
        open->setToolTip(shownText("Открыть этот адрес в браузере"));
        std::int64_t number64 = record.port;
        QObject::connect(open, &QPushButton::clicked, open,
                         [this, number64] { BlockActions::run(actions_.openLocalPort, number64); });
        layout->addWidget(open);
        add(row);
    }
    if (content_.morePorts) add(new BlockText(*content_.morePorts, Tint::secondary, rowSize));
}

// MARK: - GitHub block

GitHubBlockWidget::GitHubBlockWidget(BlockActions actions, QWidget* parent)
    : BlockColumn(6, parent), actions_(std::move(actions)) {}

// Rebuilds from GitHubBlock::content: an optional error line, then one row per pull request whose
// link opens its url, then an optional bottom line with monospaced digits.
void GitHubBlockWidget::setState(const RevurState& state) {
    clear();
    auto content = GitHubBlock::content(state);
    add(revurHeading(Texts::shown("Проверки GitHub")));
    if (content.error) add(new BlockText(*content.error, Tint::secondary, rowSize));
    for (const auto& pull : content.rows) {
        QHBoxLayout* row;
        QWidget* widget = rowWidget(row);
        widget->setObjectName(qText(pull.id));
        row->addWidget(new SymbolView("clock", Tint::secondary, 9, 12));
        auto* reference = new BlockText(pull.reference, Tint::secondary, rowSize);
        reference->keepWhole();
        row->addWidget(reference);
        row->addWidget(new BlockText(pull.title, Tint::primary, rowSize));
        addStretch(row);
        auto* open = PlainButton::link(shownText("идут"), Tint::secondary);
        open->setToolTip(shownText("Открыть этот pull request на GitHub"));
        std::string url = pull.url;
        QObject::connect(open, &QPushButton::clicked, open,
                         [this, url] { BlockActions::run(actions_.openPullRequest, url); });
        row->addWidget(open);
        add(widget);
    }
    if (content.bottom) {
        auto* bottom = new BlockText(*content.bottom, Tint::secondary, rowSize);
        bottom->monospacedDigits();
        add(bottom);
    }
}

// MARK: - Other Macs

MacsBlockWidget::MacsBlockWidget(QWidget* parent) : BlockColumn(6, parent) {}

// Adds one row per MacsBlock::rows entry, with the name on the left and the status, in its own
// tint, on the right.
void MacsBlockWidget::setState(const RevurState& state) {
    clear();
    add(revurHeading(Texts::shown("Другие Mac")));
    for (const auto& mac : MacsBlock::rows(state)) {
        QHBoxLayout* row;
        QWidget* widget = rowWidget(row);
        row->addWidget(new SymbolView("desktopcomputer", Tint::secondary, 10, 12));
        row->addWidget(new BlockText(mac.name, Tint::primary, rowSize));
        addStretch(row);
        row->addWidget(new BlockText(mac.status, mac.statusTint, rowSize));
        add(widget);
    }
}

// MARK: - Quota sparkline

QuotaSparkWidget::QuotaSparkWidget(std::vector<AIQuotaHistory::Point> points, Date now,
                                   QWidget* parent)
    : QWidget(parent), points_(std::move(points)), now_(now) {
    // The height is fixed to QuotaSpark::height while the width expands with the column; sizeHint
    // asks for 140 pixels.
    setFixedHeight(static_cast<int>(QuotaSpark::height));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setLayoutDirection(Qt::LeftToRight); // time runs to the right in every language
    setToolTip(shownText("Остаток за неделю в последние 7 дней"));
    setAccessibleName({});
    // Mouse events stay enabled so the widget receives hover and can show its tooltip.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

QSize QuotaSparkWidget::sizeHint() const {
    return {140, static_cast<int>(QuotaSpark::height)};
}

// QuotaSpark::path turns the points into corner coordinates for the current size. With no corners
// nothing is drawn; otherwise the corners are joined by straight lines and stroked once in white
// at 0.45 alpha.
void QuotaSparkWidget::paintEvent(QPaintEvent*) {
    auto corners = QuotaSpark::path(points_, now_, width(), height());
    if (corners.empty()) return;
    QPainterPath path(QPointF(corners.front().x, corners.front().y));
    for (std::size_t i = 1; i < corners.size(); ++i)
        path.lineTo(corners[i].x, corners[i].y);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor::fromRgbF(1, 1, 1, 0.45f), 1);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.strokePath(path, pen);
}

} // namespace ulmar
