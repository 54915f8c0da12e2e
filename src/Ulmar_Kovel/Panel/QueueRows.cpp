/*
 * Turns the state's queue into the open panel's queue block and marks tickets in the queue file.
 * `content` builds the counts line, the queue's notices and at most `rowLimit` rows;
 * `markThenRefresh` runs `mark` as a background task that then posts the refresh to the main
 * executor.
 */
#include "Ulmar_Kovel/Panel/QueueRows.h"

#include "Platform/Text.h"
#include "Ulmar_Kovel/Model/RevurDerived.h"
#include "Ulmar_Kovel/Panel/RowParts.h"
#include "Ulmar_Kovel/Shell/Texts.h"

#include <algorithm>

namespace ulmar::QueueRows {

std::int64_t minutes(const QueueTicket& ticket, Date now) {
    // The start time when the ticket has one, else its creation time.
    return RowParts::ageMinutes(ticket.started.value_or(ticket.created), now);
}

Row row(const QueueTicket& ticket, Date now) {
    bool running = ticket.state == QueueTicket::State::running;
    Row row;
    row.id = ticket.id;
    row.icon = running ? "play.fill" : "clock";
    row.name = ticket.label.empty() ? RowParts::folderName(ticket.folder) : ticket.label;
    row.waiting = !running;
    // The runner line needs both a runner name and a remote state; the name is isolated from the
    // surrounding text's direction.
    if (ticket.runnerName && ticket.remoteState)
        row.runner = Texts::withText("на %@", text::isolated(*ticket.runnerName));
    row.time = Texts::withNumber(running ? "идёт %lld мин" : "ждёт %lld мин", minutes(ticket, now));
    return row;
}

Content content(const RevurState& state) {
    Content content;
    content.head =
        Texts::withNumbers("Очередь: идёт %lld, ждут %lld",
                           {static_cast<long long>(derived::runningTickets(state).size()),
                            static_cast<long long>(derived::waitingTickets(state).size())});
    content.notices = derived::notices(state, RevurNotice::Group::queue);
    // Example: 6 tickets give 4 rows and a count of 2 more; exactly 4 give no count.
    std::size_t shown = std::min(state.queue.size(), rowLimit);
    for (std::size_t i = 0; i < shown; ++i)
        content.rows.push_back(row(state.queue[i], state.now));
    if (state.queue.size() > rowLimit)
        content.more =
            Texts::withNumber("ещё %lld", static_cast<long long>(state.queue.size() - rowLimit));
    return content;
}

void mark(const std::filesystem::path& store, const std::string& id, JobQueue::Mark mark) {
    JobQueue::update(
        [&](std::vector<QueueTicket>& tickets) { JobQueue::markFirstWaiting(tickets, id, mark); },
        store);
}

void markThenRefresh(std::filesystem::path store, std::string id, JobQueue::Mark how,
                     Executor& background, Executor& main, std::function<void()> refresh) {
    // The path, id and refresh move into the task, but `main` is held by reference, so that
    // executor has to live until the task has run.
    background.post([store = std::move(store), id = std::move(id), how, &main,
                     refresh = std::move(refresh)]() mutable {
        mark(store, id, how);
        main.post(std::move(refresh));
    });
}

} // namespace ulmar::QueueRows
