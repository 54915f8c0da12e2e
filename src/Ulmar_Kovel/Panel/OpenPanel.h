#pragma once

// The open panel's content: fills the frame (`RevurExpandedView`) with the block column and the
// control row, and draws them again whenever the model or the settings publish.

// moc would follow these into system headers it cannot parse; it needs none of them.
#ifndef Q_MOC_RUN
#include "BrennCore/Power/KeepAwake.h"
#include "BrennCore/Store/Executor.h"
#include "Ulmar_Kovel/Model/RevurSettings.h"
#include "Ulmar_Kovel/Model/RevurState.h"
#include "Ulmar_Kovel/Panel/BlockList.h"
#include "Ulmar_Kovel/Panel/NoticeTexts.h"
#include "Ulmar_Kovel/Panel/RevurExpandedView.h"
#endif

#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

class QWidget;

namespace ulmar {

class RevurModel;

class OpenPanel final : public QObject {
    Q_OBJECT
public:
    /// A view that a rebuild takes out of the column and hides instead of deleting: its maker
    /// hands it back on the next rebuild.
    static constexpr const char* keptProperty = "keptAcrossRebuilds";

    struct Services {
        std::function<const RevurState&()> state;
        RevurSettings& settings;
        /// Calls back on every published change for as long as `context` lives.
        std::function<void(QObject* context, std::function<void()>)> observe;
        std::function<void(bool force)> refresh;
        std::function<void(KeepAwake::Mode)> chooseAwake;
        std::function<void(const std::vector<std::string>&)> addToShelf;
        /// Dropped files keep the panel open when the pointer leaves.
        std::function<void()> keepOpenForDrop;
        NoticeActionSinks notices;
        Executor& main;
        Executor& background; ///< the queue transaction waits for queue.lock there
        std::filesystem::path dataFolder;
        /// The views of the blocks drawn elsewhere (calendar, system line, developer items...);
        /// null for an entry it does not draw.
        std::function<QWidget*(BlockList::Entry, const RevurExpandedView::Actions&)> blockView;
        /// The weekly sparkline of a quota provider; null when not drawn.
        std::function<QWidget*(const std::vector<AIQuotaHistory::Point>&, Date now)> sparkView;
        /// The control row's timer menu; null when not drawn.
        std::function<QWidget*()> timerMenu;
    };

    /// Services of the shared model with the system's layers.
    static Services systemServices(RevurModel& model, NoticeActionSinks notices,
                                   std::function<void()> keepOpenForDrop);

    /// Fills `view` and lives as long as it does.
    OpenPanel(RevurExpandedView& view, Services services);

    /// Draws the column and the row again from the published state.
    void rebuild();

    const std::set<std::string>& moreOf() const { return moreOf_; }
    bool dropping() const { return dropping_; }
    const std::vector<BlockList::Entry>& shownEntries() const { return shown_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* entryView(BlockList::Entry entry);
    QWidget* asksBlock();
    QWidget* sessionsSection();
    QWidget* noticeSection();
    QWidget* quotaBlock();
    QWidget* queueBlock();
    QWidget* textLine(const std::string& text, const char* symbol);
    void fillControlRow();
    void setDropping(bool dropping);
    void scheduleRebuild();
    void rebuildOnceNoMenuIsOpen();

    RevurExpandedView& view_;
    Services s_;
    std::set<std::string> moreOf_;
    bool dropping_ = false;
    bool rebuildPosted_ = false;
    std::string hoveredTicket_;
    std::vector<BlockList::Entry> shown_;
    QPointer<QWidget> dropFrame_;
};

} // namespace ulmar
