#pragma once

// The queue file (queue.json) with its one transaction, the lock-free readers that show the
// queue, the queue order, and the history reader.

#include "BrennCore/Queue/QueueRecords.h"
#include "BrennCore/Store/BrennStore.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace ulmar::JobQueue {

/// The queue files' own coder: dates as seconds since 1970, no other option.
inline constexpr json::Coder coder{json::DateForm::seconds1970, {}};

/// One of the files coded with the queue's coder; nothing when missing, unreadable or undecodable.
template <class T> std::optional<T> readFile(const std::filesystem::path& file) {
    auto bytes = BrennStore::readData(file);
    auto parsed = bytes ? json::parse(*bytes, BrennStore::fileDepth) : std::nullopt;
    if (!parsed) return std::nullopt;
    return coder.decodeJson<T>(*parsed);
}

std::filesystem::path queueFile(const std::filesystem::path& store = BrennStore::folder());
std::filesystem::path lockFile(const std::filesystem::path& store = BrennStore::folder());
std::filesystem::path historyFile(const std::filesystem::path& store = BrennStore::folder());
std::filesystem::path weekHistoryFile(const std::filesystem::path& store = BrennStore::folder());

/// Every stored ticket in file order; empty when the file is missing or undecodable.
std::vector<QueueTicket> readRawTickets(const std::filesystem::path& store = BrennStore::folder());

/// The tickets that pass the liveness rules with `isAlive` as the process test (which must
/// refuse ids of 0 and below itself): waiting ones seen at most 600 s before `now`, running
/// ones while their lease (when set) has not passed. Input order kept.
std::vector<QueueTicket> liveTickets(const std::vector<QueueTicket>& tickets, Date now,
                                     const std::function<bool(std::int32_t)>& isAlive);

/// The live tickets of the stored queue in queue order. Takes no lock, creates nothing.
std::vector<QueueTicket> readTickets(Date now,
                                     const std::filesystem::path& store = BrennStore::folder());

/// What the panel shows: cancelled tickets dropped, a forced waiting ticket shown as running
/// since `now`, in queue order.
std::vector<QueueTicket> applyForced(std::vector<QueueTicket> tickets, Date now);

/// The queue order: running before waiting; then `created` (running) or `rank`, else
/// `created` (waiting); then `id`.
bool precedes(const QueueTicket& a, const QueueTicket& b);

/// Holds queue.lock for one read-change-write of queue.json (see `update`).
class Transaction {
public:
    explicit Transaction(const std::filesystem::path& store);
    std::vector<QueueTicket>& tickets() { return tickets_; }
    /// Writes the list whole and atomically; failures are silent.
    void write() const;

private:
    std::filesystem::path store_;
    platform::FileLock lock_;
    std::vector<QueueTicket> tickets_;
};

/// Runs `body` on the stored tickets under an exclusive flock on queue.lock (waiting as long
/// as it takes; without a lock it goes on unlocked), writes the list back whole and atomically
/// also when unchanged, and returns what `body` returned. `body` must not start another
/// transaction. Nothing is thrown for file failures.
template <class Body>
auto update(Body&& body, const std::filesystem::path& store = BrennStore::folder()) {
    Transaction transaction(store);
    if constexpr (std::is_void_v<std::invoke_result_t<Body&, std::vector<QueueTicket>&>>) {
        body(transaction.tickets());
        transaction.write();
    } else {
        auto result = body(transaction.tickets());
        transaction.write();
        return result;
    }
}

/// The open panel's "start now" and "remove" marks.
enum class Mark { forced, cancelled };

/// Sets the mark on the first waiting ticket with that id; running tickets with the id are
/// passed over. False when no waiting ticket has it (the list is then unchanged).
bool markFirstWaiting(std::vector<QueueTicket>& tickets, const std::string& id, Mark mark);

/// How many tickets wait and are not cancelled.
std::size_t countWaiting(const std::vector<QueueTicket>& tickets);

/// The finished jobs of the week file and of the short file (those not in the week file),
/// that ended less than a week before `now` (or after it), latest `ended` first. A missing or
/// undecodable file counts as empty.
std::vector<QueueRecord> readHistory(Date now,
                                     const std::filesystem::path& store = BrennStore::folder());

} // namespace ulmar::JobQueue
