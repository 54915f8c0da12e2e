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

/// The queue's files are read whole up to this size and this nesting; past either they are
/// undecodable.
inline constexpr std::size_t fileLimit = 16u << 20;
inline constexpr std::size_t depthLimit = 64;

/// The decoded text, within the nesting limit; nothing when it is not such a document.
template <class T> std::optional<T> decodeBytes(std::string_view bytes) {
    auto json = ulmar::json::parse(bytes, depthLimit);
    if (!json) return std::nullopt;
    return coder.decodeJson<T>(*json);
}

/// The file's bytes within `fileLimit`; nothing when missing, no regular file or too large.
std::optional<std::string> readBytes(const std::filesystem::path& file);

/// One of the files coded with the queue's coder; nothing when missing, unreadable or undecodable.
template <class T> std::optional<T> readFile(const std::filesystem::path& file) {
    auto bytes = readBytes(file);
    if (!bytes) return std::nullopt;
    return decodeBytes<T>(*bytes);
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

/// Holds queue.lock for one read-change-write of queue.json (see `update`). A second
/// transaction on the same thread would wait for its own lock for ever: the test build stops
/// at an assertion instead.
class Transaction {
public:
    explicit Transaction(const std::filesystem::path& store);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    std::vector<QueueTicket>& tickets() { return tickets_; }
    const std::filesystem::path& store() const { return store_; }
    /// Writes the list whole and atomically; failures are silent. A queue.json that was there
    /// but did not decode is first kept aside once as queue.json.damaged.
    void write();

private:
    std::filesystem::path store_;
    platform::FileLock lock_;
    std::vector<QueueTicket> tickets_;
    bool damaged_ = false;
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

/// The remote runners' offers file, runners.json.
std::filesystem::path offersFile(const std::filesystem::path& store = BrennStore::folder());
/// The stored offers in file order, fresh or not; empty when missing or undecodable.
std::vector<RunnerOffer> readOffers(const std::filesystem::path& store = BrennStore::folder());
/// Replaces runners.json whole and atomically; failures are silent.
void writeOffers(const std::vector<RunnerOffer>& offers,
                 const std::filesystem::path& store = BrennStore::folder());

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

/// Puts the records (latest `ended` first) before the history of the last week, keeps 1000 in
/// the week file and the first 100 of those that ended within 48 hours in the short file. Does
/// nothing for no records. Call inside a queue transaction.
void appendHistory(std::vector<QueueRecord> records,
                   const std::filesystem::path& store = BrennStore::folder(),
                   Date now = Date::now());

/// The holder test of pruning: above 0 and signal 0 reaches it (or EPERM).
using HolderTest = std::function<bool(std::int32_t pid)>;
bool holderPresent(std::int32_t pid);

/// Removes and records the tickets whose holder is gone (running: done, waiting: gaveUp),
/// running ones whose lease ended before `now` (done) and waiting ones not seen for more than
/// 600 s (gaveUp). Call inside a queue transaction.
void pruneStale(std::vector<QueueTicket>& tickets, Date now,
                const std::filesystem::path& store = BrennStore::folder(),
                const HolderTest& present = holderPresent);

} // namespace ulmar::JobQueue
