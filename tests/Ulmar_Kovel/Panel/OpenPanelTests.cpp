/*
 * Drives OpenPanel through a real RevurExpandedView and checks the widgets it builds and the calls
 * it sends out. The fixture fills the panel's Services with lambdas that record each outgoing call
 * (shelf additions, keep-open requests, refreshes, companion commands). It also passes two
 * ManualExecutors, so work posted to the main or background side runs only when a test drains it.
 * Each test sets settings and state first, then calls open(), then sends Qt events or clicks and
 * inspects the widgets found under the view.
 */
#include "Ulmar_Kovel/Panel/OpenPanel.h"

#include "Blocks/BlockFixture.h"
#include "BrennCore/Queue/JobQueue.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTextEdit>
#include <QToolButton>

namespace ulmar {
namespace {

const Date now{1'800'000'000};

class OpenPanelTest : public BlockFixture {
protected:
    // Posted work waits in these until runUntilIdle, so a test can look at the state before and
    // after each side runs.
    ManualExecutor main, background;
    std::vector<std::vector<std::string>> shelved;
    int keptOpen = 0;
    std::vector<bool> refreshes;
    std::vector<std::string> commands;
    std::unique_ptr<RevurExpandedView> view;
    OpenPanel* panel = nullptr;
    // open() copies this into Services, so a test must assign it before calling open().
    std::function<QWidget*(BlockList::Entry, const RevurExpandedView::Actions&)> blockView;
    std::function<void()> modelChanged; ///< what the panel redraws on

    void SetUp() override {
        state.now = now;
        state.veskoInstalled = true;
    }

    void open() {
        view = std::make_unique<RevurExpandedView>(0, 600, RevurExpandedView::Actions{});
        // The state lambda returns the fixture's state by reference, so changes made to state
        // after open() are what the panel reads next.
        panel = new OpenPanel(
            *view,
            OpenPanel::Services{
                .state = [this]() -> const RevurState& { return state; },
                .settings = settings,
                .observe =
                    [this](QObject*, std::function<void()> changed) {
                        // Keeps the panel's redraw callback so a test can fire a model change by
                        // hand.
                        modelChanged = std::move(changed);
                    },
                .refresh = [this](bool force) { refreshes.push_back(force); },
                .chooseAwake = {},
                .addToShelf =
                    [this](const std::vector<std::string>& paths) { shelved.push_back(paths); },
                .keepOpenForDrop = [this] { ++keptOpen; },
                .notices = {.sendCompanionCommand =
                                [this](const std::string& text) { commands.push_back(text); },
                            .netGuard = {},
                            .openPullRequest = {},
                            .showSettings = {}},
                .main = main,
                .background = background,
                .dataFolder = temp.path(),
                .blockView = blockView,
                .sparkView = {},
                .timerMenu = {},
            });
    }

    template <class T> QList<T*> all() { return view->findChildren<T*>(); }

    // Returns the first tool button under the view whose text matches exactly, or nullptr when
    // none does.
    QToolButton* button(const QString& text) {
        for (auto* b : all<QToolButton>())
            if (b->text() == text) return b;
        return nullptr;
    }

    // The caller owns the returned object; the tests hold it in a unique_ptr because the events
    // only borrow it.
    static QMimeData* uris(const QString& list) {
        auto* data = new QMimeData;
        data->setData("text/uri-list", list.toUtf8());
        return data;
    }
};

TEST_F(OpenPanelTest, DroppedFilesGoOntoTheShelfAndKeepThePanelOpen) {
    settings.setBlocks({RevurBlock::shelf});
    open();
    // The list mixes a local file with a web URL, and only the file's path is expected on the
    // shelf. Entries are separated by CRLF, as text/uri-list requires.
    std::unique_ptr<QMimeData> data(uris("file:///tmp/a.png\r\nhttps://example.com/x\r\n"));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(view.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    // While a drag hovers, the panel narrows its shown entries to the shelf alone.
    EXPECT_TRUE(panel->dropping());
    EXPECT_EQ(panel->shownEntries(), std::vector{BlockList::Entry::shelf});

    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(view.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(shelved.size(), 1u);
    EXPECT_EQ(shelved[0], std::vector<std::string>{"/tmp/a.png"});
    // A single drop asks once to keep the panel open, and the dropping state ends with the drop.
    EXPECT_EQ(keptOpen, 1);
    EXPECT_FALSE(panel->dropping());
}

TEST_F(OpenPanelTest, WithoutTheShelfDragsAreRefused) {
    // With no blocks there is no shelf, so the drag is refused at enter and a drop sent anyway
    // changes nothing.
    settings.setBlocks({});
    open();
    std::unique_ptr<QMimeData> data(uris("file:///tmp/a.png"));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(view.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_FALSE(panel->dropping());

    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(view.get(), &drop);
    EXPECT_TRUE(shelved.empty());
    EXPECT_EQ(keptOpen, 0);
}

TEST_F(OpenPanelTest, OutsideTextIsNeverMarkup) {
    settings.setBlocks({RevurBlock::sessions, RevurBlock::queue});
    // Markup is planted in every outside field of the ask and in the ticket label, so any label
    // that rendered rich text would show up.
    PermissionAsk ask;
    ask.id = "A";
    ask.session = "s";
    ask.folder = "/p/<b>x</b>";
    ask.tool = "<i>Bash</i>";
    ask.text = "<img src=x> &amp; <b>bold</b>";
    ask.note = "<a href='x'>note</a>";
    ask.at = now;
    state.asks = {ask};
    QueueTicket ticket;
    ticket.id = "t";
    ticket.label = "<b>job</b>";
    state.queue = {ticket};
    open();

    auto labels = all<QLabel>();
    ASSERT_FALSE(labels.empty());
    // Every label must use plain text; the streamed text names the label that fails.
    for (auto* label : labels)
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    auto boxes = all<QTextEdit>();
    ASSERT_EQ(boxes.size(), 1u);
    // The single text box shows the ask's text verbatim, cannot be edited or take rich text, and
    // runs left to right whatever its content.
    EXPECT_EQ(boxes[0]->toPlainText().toStdString(), ask.text);
    EXPECT_TRUE(boxes[0]->isReadOnly());
    EXPECT_FALSE(boxes[0]->acceptRichText());
    EXPECT_EQ(boxes[0]->layoutDirection(), Qt::LeftToRight);
}

TEST_F(OpenPanelTest, QueueButtonsRunTheTransactionOffTheMainThread) {
    settings.setBlocks({RevurBlock::queue});
    QueueTicket waiting;
    waiting.id = "w";
    waiting.holder = 1;
    waiting.state = QueueTicket::State::waiting;
    // The ticket is written to the store under temp.path(), the same folder the panel gets as
    // dataFolder, so the button's mark lands in the file read back below.
    JobQueue::update([&](std::vector<QueueTicket>& list) { list = {waiting}; }, temp.path());
    state.queue = {waiting};
    open();

    auto* now = button("Сейчас");
    ASSERT_NE(now, nullptr);
    // The click only posts work. The file stays unchanged until the background executor runs, and
    // the refresh, with force false, comes only after the main executor runs.
    now->click();
    EXPECT_FALSE(JobQueue::readRawTickets(temp.path()).at(0).forced);
    background.runUntilIdle();
    EXPECT_TRUE(JobQueue::readRawTickets(temp.path()).at(0).forced);
    EXPECT_TRUE(refreshes.empty());
    main.runUntilIdle();
    EXPECT_EQ(refreshes, std::vector<bool>{false});
}

TEST_F(OpenPanelTest, AgentMenuEscapesNamesAndSendsTheCommand) {
    settings.setBlocks({RevurBlock::sessions});
    state.veskoTalks = true;
    // "bad name" holds a space and gets no menu entry. "R&D" is shown with its ampersand doubled
    // so Qt does not take it as a mnemonic, while the command carries the name unchanged.
    state.agents = {{"R&D", std::nullopt, false}, {"bad name", std::nullopt, false}};
    open();
    auto* agents = button("Новый агент");
    ASSERT_NE(agents, nullptr);
    ASSERT_NE(agents->menu(), nullptr);
    auto actions = agents->menu()->actions();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0]->text(), "R&&D");
    actions[0]->trigger();
    EXPECT_EQ(commands, std::vector<std::string>{"newherdr R&D"});
}

TEST_F(OpenPanelTest, AKeptBlockViewOutlivesRebuildsAndOthersAreMadeAgain) {
    settings.setBlocks({RevurBlock::note, RevurBlock::system});
    state.note = "call the bank";
    state.caps = true;
    QPointer<QWidget> note;
    std::vector<QPointer<QWidget>> lines;
    // The note view is made once, marked with keptProperty and handed back on each call. A system
    // line is made afresh every time, and other entries get no view.
    blockView = [&](BlockList::Entry entry, const RevurExpandedView::Actions&) -> QWidget* {
        if (entry == BlockList::Entry::systemLines) {
            lines.emplace_back(new QLabel("Caps Lock"));
            return lines.back();
        }
        if (entry != BlockList::Entry::note) return nullptr;
        if (!note) {
            note = new QLabel("note"); // an editor in the program: it must keep its cursor
            note->setProperty(OpenPanel::keptProperty, true);
        }
        note->show();
        return note;
    };
    open();
    ASSERT_TRUE(note);
    ASSERT_EQ(lines.size(), 1u);
    QWidget* first = note;
    panel->rebuild();
    // Views that the rebuild drops are deleted later, so deferred deletions are flushed before
    // checking which widgets survived.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(note.data(), first);
    EXPECT_TRUE(note->isVisibleTo(view.get()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FALSE(lines[0]) << "a view made afresh is deleted by the next rebuild";
}

TEST_F(OpenPanelTest, AnOpenMenuOutlivesTheModelsChangesUntilItCloses) {
    settings.setBlocks({RevurBlock::sessions});
    state.veskoTalks = true;
    state.agents = {{"claude", std::nullopt, false}};
    open();
    QPointer<QToolButton> agents = button("Новый агент");
    ASSERT_TRUE(agents);
    QMenu* menu = agents->menu();
    // The open popup menu belongs to the button, so rebuilding the button away while the menu
    // shows would pull the menu out from under the user.
    menu->popup(QPoint(0, 0));
    ASSERT_EQ(QApplication::activePopupWidget(), menu);

    ASSERT_TRUE(modelChanged);
    // Fires the callback the panel handed to observe, as a model change would.
    modelChanged();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(agents) << "the button that owns the open menu was rebuilt away";

    // Once the menu hides, the held-back rebuild runs only after pending events are processed. The
    // old button is then deleted, and a new one with the same text takes its place.
    menu->hide();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(agents) << "the rebuild waits for the menu, then runs";
    EXPECT_NE(button("Новый агент"), nullptr);
}

} // namespace
} // namespace ulmar
