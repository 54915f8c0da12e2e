// Draws the open panel from the files of a data folder and a Claude Code projects folder, as the
// model reads them, and writes it as a PNG: open-panel-shot <data folder> <projects> <out.png>

#include "BrennCore/Queue/JobQueue.h"
#include "BrennCore/Quota/AIQuotaHistory.h"
#include "BrennCore/Quota/AIQuotaReader.h"
#include "Platform/Defaults.h"
#include "SessionCore/Permissions/PermissionAsks.h"
#include "SessionCore/Transcripts/LiveSessions.h"
#include "Ulmar_Kovel/Panel/OpenPanel.h"
#include "Ulmar_Kovel/Shell/MainThreadExecutor.h"

#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <filesystem>

using namespace ulmar;

// Builds a RevurState from the files in a data folder and a projects folder and renders the open
// panel into a PNG. The state takes pending permission asks, live sessions, quota providers and
// their history, and queue tickets with forced entries applied, all read against one now; the
// Vesko flags and two agents are set by hand. Settings are kept in a defaults file inside the data
// folder, with three blocks and two providers chosen. The panel reads the state by reference and
// most of its services are left empty. The view is shown and sized to its hint with events
// processed after each step, then drawn onto a dark-filled pixmap; a failed save returns 1, a
// wrong argument count 2.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: open-panel-shot <data folder> <projects> <out.png>\n");
        return 2;
    }
    QApplication app(argc, argv);
    std::filesystem::path store = argv[1];
    Date now = Date::now();

    RevurState state;
    state.now = now;
    state.veskoInstalled = true;
    state.veskoTalks = true;
    state.asks = PermissionAsks::pending(now, store / "permission-asks", PermissionAsks::fileSize);
    LiveSessions sessions(argv[2]);
    state.sessions = sessions.scanItems();
    AIQuotaReader::Place place{store};
    state.quota.providers = AIQuotaReader::load(place);
    state.history = AIQuotaHistory::load(place.historyFile());
    state.queue = JobQueue::applyForced(JobQueue::readTickets(now, store), now);
    state.agents = {{"claude", std::nullopt, false}, {"codex", std::nullopt, false}};

    platform::Defaults defaults("com.qorda.UlmarKovel", store / "defaults");
    RevurSettings settings(defaults, [] { return RevurSettings::Companion{}; });
    settings.setBlocks({RevurBlock::sessions, RevurBlock::quota, RevurBlock::queue});
    settings.setProviders({"claude", "codex"});

    RevurExpandedView view(0, 900, {});
    OpenPanel panel(view, OpenPanel::Services{
                              .state = [&state]() -> const RevurState& { return state; },
                              .settings = settings,
                              .observe = {},
                              .refresh = {},
                              .chooseAwake = {},
                              .addToShelf = {},
                              .keepOpenForDrop = {},
                              .notices = {},
                              .main = MainThreadExecutor::shared(),
                              .background = MainThreadExecutor::shared(),
                              .dataFolder = store,
                              .blockView = {},
                              .sparkView = {},
                              .timerMenu = {},
                          });
    view.show();
    view.adjustSize();
    app.processEvents();
    view.resize(view.sizeHint());
    app.processEvents();
    QPixmap picture(view.size());
    picture.fill(QColor(40, 40, 46));
    view.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    if (!picture.save(argv[3])) {
        std::fprintf(stderr, "open-panel-shot: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
