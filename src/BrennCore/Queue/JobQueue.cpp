#include "BrennCore/Queue/JobQueue.h"

#include "Platform/ProcessInfo.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace ulmar {

bool QueueTicket::needsSimulator() const {
    return needs && std::find(needs->begin(), needs->end(), "simulator") != needs->end();
}

std::string_view QueueRecord::storedResult(Result result) {
    if (result == Result::stoppedSilent || result == Result::simulatorDown) return "failed";
    return enumText(result);
}

std::optional<std::string> QueueRecord::storedReason(Result result) {
    if (result == Result::stoppedSilent || result == Result::simulatorDown)
        return std::string(enumText(result));
    return std::nullopt;
}

QueueRecord::Result QueueRecord::readResult(const std::string& result,
                                            const std::optional<std::string>& reason) {
    if (reason)
        if (auto fromReason = enumFromText<Result>(*reason)) return *fromReason;
    return enumFromText<Result>(result).value_or(Result::failed);
}

namespace JobQueue {

namespace fs = std::filesystem;

namespace {

constexpr double week = 604'800;

std::vector<QueueRecord> readRecords(const fs::path& file) {
    return readFile<std::vector<QueueRecord>>(file).value_or(std::vector<QueueRecord>{});
}

} // namespace

fs::path queueFile(const fs::path& store) {
    return store / "queue.json";
}

fs::path lockFile(const fs::path& store) {
    return store / "queue.lock";
}

std::vector<QueueTicket> readRawTickets(const fs::path& store) {
    return readFile<std::vector<QueueTicket>>(queueFile(store))
        .value_or(std::vector<QueueTicket>{});
}

std::vector<QueueTicket> liveTickets(const std::vector<QueueTicket>& tickets, Date now,
                                     const std::function<bool(std::int32_t)>& isAlive) {
    std::vector<QueueTicket> live;
    for (const auto& ticket : tickets) {
        if (!isAlive(ticket.holder)) continue;
        if (ticket.state == QueueTicket::State::waiting && !(now - ticket.seen <= 600)) continue;
        if (ticket.state == QueueTicket::State::running && ticket.leaseUntil &&
            *ticket.leaseUntil < now)
            continue;
        live.push_back(ticket);
    }
    return live;
}

std::vector<QueueTicket> readTickets(Date now, const fs::path& store) {
    auto live = liveTickets(readRawTickets(store), now,
                            [](std::int32_t pid) { return platform::processExists(pid); });
    std::stable_sort(live.begin(), live.end(), precedes);
    return live;
}

std::vector<QueueTicket> applyForced(std::vector<QueueTicket> tickets, Date now) {
    std::erase_if(tickets, [](const QueueTicket& t) { return t.cancelled; });
    for (auto& ticket : tickets)
        if (ticket.state == QueueTicket::State::waiting && ticket.forced) {
            ticket.state = QueueTicket::State::running;
            ticket.started = now;
        }
    std::stable_sort(tickets.begin(), tickets.end(), precedes);
    return tickets;
}

bool precedes(const QueueTicket& a, const QueueTicket& b) {
    auto group = [](const QueueTicket& t) {
        return t.state == QueueTicket::State::running ? 0 : 1;
    };
    auto key = [](const QueueTicket& t) {
        if (t.state == QueueTicket::State::waiting && t.rank) return *t.rank;
        return t.created.secondsSince1970;
    };
    if (group(a) != group(b)) return group(a) < group(b);
    double ka = key(a), kb = key(b);
    if (!std::isnan(ka) && !std::isnan(kb) && ka != kb) return ka < kb;
    return a.id < b.id;
}

Transaction::Transaction(const fs::path& store)
    : store_((BrennStore::createFolders(store), store)), lock_(lockFile(store), 0644),
      tickets_(readRawTickets(store)) {}

void Transaction::write() const {
    auto bytes = coder.encode(tickets_);
    if (!bytes) return;
    platform::writeFileAtomically(queueFile(store_), *bytes);
}

bool markFirstWaiting(std::vector<QueueTicket>& tickets, const std::string& id, Mark mark) {
    for (auto& ticket : tickets) {
        if (ticket.id != id || ticket.state != QueueTicket::State::waiting) continue;
        (mark == Mark::forced ? ticket.forced : ticket.cancelled) = true;
        return true;
    }
    return false;
}

fs::path historyFile(const fs::path& store) {
    return store / "queue-history.json";
}

fs::path weekHistoryFile(const fs::path& store) {
    return store / "queue-history-week.json";
}

std::size_t countWaiting(const std::vector<QueueTicket>& tickets) {
    return static_cast<std::size_t>(
        std::count_if(tickets.begin(), tickets.end(), [](const auto& t) {
            return t.state == QueueTicket::State::waiting && !t.cancelled;
        }));
}

std::vector<QueueRecord> readHistory(Date now, const fs::path& store) {
    auto records = readRecords(weekHistoryFile(store));
    std::set<std::string> inWeek;
    for (const auto& record : records)
        inWeek.insert(record.id);
    for (auto& record : readRecords(historyFile(store)))
        if (!inWeek.contains(record.id)) records.push_back(std::move(record));
    std::erase_if(records, [&](const QueueRecord& r) { return !(now - r.ended < week); });
    std::stable_sort(records.begin(), records.end(),
                     [](const QueueRecord& a, const QueueRecord& b) { return a.ended > b.ended; });
    return records;
}

} // namespace JobQueue

} // namespace ulmar
