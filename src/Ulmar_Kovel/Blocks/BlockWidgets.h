/*
 * Declares the panel's block widgets: BlockColumn subclasses rebuilt from a RevurState in
 * setState, a hover row for one meeting, a timer menu button and a quota line. Widgets with
 * buttons take a BlockActions set at construction and call only those callbacks. Callers refresh
 * the blocks through setState whenever the state changes.
 */
#pragma once

#include "BrennCore/Quota/AIQuotaHistory.h"
#include "Platform/Calendar.h"
#include "Ulmar_Kovel/Blocks/BlockActions.h"
#include "Ulmar_Kovel/Blocks/BlockKit.h"
#include "Ulmar_Kovel/Blocks/DevBlock.h"
#include "Ulmar_Kovel/Model/RevurSettings.h"
#include "Ulmar_Kovel/Model/RevurState.h"

#include <QToolButton>
#include <map>
#include <optional>
#include <set>
#include <string>

class QPlainTextEdit;

namespace ulmar {

// The open panel's blocks. Each paints what its decisions say about a `RevurState` and hands
// its buttons to `BlockActions`; none keeps data beyond the rows' pointer and arming flags.

class MeetingRowWidget final : public HoverRow {
public:
    // Builds the whole row at once and has no setState, so a changed event needs a new row.
    MeetingRowWidget(const AgendaEvent& event, Date now, BlockActions actions,
                     QWidget* parent = nullptr);
    // Hides QWidget::hide for calls made through this type; such calls report the meeting through
    // hideMeeting instead of hiding the widget.
    void hide();
    void join();

private:
    std::string id_;
    // Set from the row content; join() opens it only when present.
    std::optional<std::string> link_;
    BlockActions actions_;
    // Points at the hide button created in the constructor; onHover shows and hides it.
    QWidget* hideButton_ = nullptr;
};

class CalendarBlockWidget final : public BlockColumn {
public:
    // locale defaults to empty and is passed with calendar to CalendarBlock::content.
    CalendarBlockWidget(BlockActions actions, platform::Calendar calendar, std::string locale = {},
                        QWidget* parent = nullptr);
    void setState(const RevurState& state);

private:
    BlockActions actions_;
    platform::Calendar calendar_;
    std::string locale_;
};

class SystemLinesWidget final : public BlockColumn {
public:
    explicit SystemLinesWidget(BlockActions actions, QWidget* parent = nullptr);
    void setState(const RevurState& state);

private:
    BlockActions actions_;
};

class SoundBlockWidget final : public BlockColumn {
public:
    explicit SoundBlockWidget(BlockActions actions, QWidget* parent = nullptr);
    void setState(const RevurState& state, const RevurSettings& settings,
                  std::optional<std::int64_t> battery);

private:
    BlockActions actions_;
};

class ShortcutsBlockWidget final : public BlockColumn {
public:
    explicit ShortcutsBlockWidget(BlockActions actions, QWidget* parent = nullptr);
    void setState(const RevurState& state, const RevurSettings& settings);

private:
    BlockActions actions_;
    // True until a shortcut button is clicked; setState sets it again from the state.
    bool mayRun_ = true;
};

class NoteBlockWidget final : public BlockColumn {
public:
    // The most lines fitHeight sizes the field for.
    static constexpr int maxVisibleLines = 4;
    explicit NoteBlockWidget(BlockActions actions, QWidget* parent = nullptr);
    void setState(const RevurState& state);
    // The text field is created in the constructor and never replaced.
    QPlainTextEdit* field() const { return field_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void edited();
    void fitHeight();

    BlockActions actions_;
    QPlainTextEdit* field_;
    // True while code writes into field_, so edited() skips clipping and reporting.
    bool updating_ = false;
};

class TimerMenuWidget final : public QToolButton {
public:
    explicit TimerMenuWidget(BlockActions actions, QWidget* parent = nullptr);
    void setState(const RevurState& state, bool timerSound);

private:
    BlockActions actions_;
};

class ScriptsBlockWidget final : public BlockColumn {
public:
    explicit ScriptsBlockWidget(QWidget* parent = nullptr);
    void setState(const RevurState& state);
};

class DevBlockWidget final : public BlockColumn {
public:
    explicit DevBlockWidget(BlockActions actions, QWidget* parent = nullptr);
    void setState(const RevurState& state);

private:
    void rebuild();

    BlockActions actions_;
    // Last content from setState; rebuild draws it, and the shutdown handler checks it again on
    // click.
    DevBlock::Content content_;
    std::set<std::string> hovered_;                     ///< row identities under the pointer
    std::map<std::string, DevBlock::StopButton> stops_; ///< by port identity
};

class GitHubBlockWidget final : public BlockColumn {
public:
    explicit GitHubBlockWidget(BlockActions actions, QWidget* parent = nullptr);
    void setState(const RevurState& state);

private:
    BlockActions actions_;
};

class MacsBlockWidget final : public BlockColumn {
public:
    explicit MacsBlockWidget(QWidget* parent = nullptr);
    void setState(const RevurState& state);
};

/// A provider's week of quota as a thin line, 12 points high, time running to the right in
/// every language.
class QuotaSparkWidget final : public QWidget {
public:
    QuotaSparkWidget(std::vector<AIQuotaHistory::Point> points, Date now,
                     QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // paintEvent recomputes the path from these points and now_ on each paint.
    std::vector<AIQuotaHistory::Point> points_;
    Date now_;
};

} // namespace ulmar
