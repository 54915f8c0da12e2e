/*
 * Reads and writes the queue's JSON files in a store folder: the ticket list, the runner offers
 * and two history files. Readers take no lock and treat a missing or undecodable file as empty.
 * Changes go through a Transaction, which takes queue.lock when it is built, loads the tickets
 * after that, and writes the whole list back atomically. liveTickets (for display) and pruneStale
 * (on a list being changed) apply the same liveness rules: gone holder, waiting ticket unseen for
 * more than 600 s, passed lease. pruneStale also turns each dropped ticket into a history record.
 * appendHistory puts new records ahead of the last week's, keeping up to 1000 in the week file and
 * up to 100 from the last two days in the short file.
 */
#include "BrennCore/Queue/JobQueue.h"

#include "Platform/ProcessInfo.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <sys/stat.h>
#include <cmath>
#include <set>

namespace ulmar {

// Trailing slashes are trimmed before the last component is taken: "/a/b//" gives "b", "///"
// shrinks to "/" and is returned as is, a path without a slash is returned whole, and an empty
// path gives nothing.
std::optional<std::string> folderNameOf(std::string_view path) {
    if (path.empty()) return std::nullopt;
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path == "/") return std::string(path);
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A ticket whose needs list is absent counts as not needing the simulator; the entry must equal
// "simulator" exactly.
bool QueueTicket::needsSimulator() const {
    return needs && std::find(needs->begin(), needs->end(), "simulator") != needs->end();
}

std::optional<std::string> QueueTicket::folderName() const {
    return folderNameOf(folder);
}

std::optional<std::string> QueueRecord::folderName() const {
    return folderNameOf(folder);
}

QueueRecord QueueRecord::from(const QueueTicket& ticket, Date ended, Result result,
                              std::optional<std::int32_t> status, std::optional<JobLoad> endLoad) {
    QueueRecord record;
    record.id = ticket.id;
    record.label = ticket.label;
    record.folder = ticket.folder;
    record.created = ticket.created;
    record.started = ticket.started;
    record.ended = ended;
    record.result = result;
    record.status = status;
    record.runnerName = ticket.runnerName;
    record.waitedFor = ticket.waitReasons;
    record.startLoad = ticket.startLoad;
    record.peakLoad = ticket.peakLoad;
    record.endLoad = std::move(endLoad);
    return record;
}

// stoppedSilent and simulatorDown are stored with the plain result "failed", and their own text
// goes into the reason field that storedReason gives; readResult reverses the pair.
std::string_view QueueRecord::storedResult(Result result) {
    if (result == Result::stoppedSilent || result == Result::simulatorDown) return "failed";
    return enumText(result);
}

std::optional<std::string> QueueRecord::storedReason(Result result) {
    if (result == Result::stoppedSilent || result == Result::simulatorDown)
        return std::string(enumText(result));
    return std::nullopt;
}

// A reason naming a known result wins over the stored result, so ("failed", the text of
// stoppedSilent) reads back as stoppedSilent; an unknown result text with no usable reason reads
// as failed.
QueueRecord::Result QueueRecord::readResult(const std::string& result,
                                            const std::optional<std::string>& reason) {
    if (reason)
        if (auto fromReason = enumFromText<Result>(*reason)) return *fromReason;
    return enumFromText<Result>(result).value_or(Result::failed);
}

namespace JobQueue {

namespace fs = std::filesystem;

namespace {

// Seven days in seconds (7 × 86,400); readHistory keeps only records that ended less than this
// before now.
constexpr double week = 604'800;

std::vector<QueueRecord> readRecords(const fs::path& file) {
    return readFile<std::vector<QueueRecord>>(file).value_or(std::vector<QueueRecord>{});
}

} // namespace

std::optional<std::string> readBytes(const fs::path& file) {
    return platform::readFile(file, fileLimit);
}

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

// The holder test comes first, so a dead holder drops a ticket in either state. A waiting ticket
// seen 600 s ago stays and one seen 601 s ago goes. A running ticket without a lease stays as long
// as its holder lives.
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
    // The sort is stable, so tickets that precedes cannot tell apart (same group, key and id) keep
    // their file order.
    std::stable_sort(live.begin(), live.end(), precedes);
    return live;
}

// Forced tickets become running with started set to now, so the sort puts them among the running
// ones. From then on their created time is their key and their rank is ignored.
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

// Ranks and creation seconds are compared on one scale. For example, a waiting ticket of rank 50
// comes after a waiting unranked ticket created at 40, while any running ticket precedes both.
// When either key is NaN, or the keys are equal, the ids decide.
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

namespace {

// Counts the transactions open on this thread, and the constructor asserts there are none. A
// nested transaction would write its list first, and the outer one would then overwrite it with
// its own earlier copy.
thread_local int openTransactions = 0;

} // namespace

// The assert and createFolders run inside store_'s initializer, so they happen before lock_ opens
// the lock file in that folder. The tickets are read only once the lock is held. If reading fails,
// damaged_ is set only when something exists at the path (symlink_status does not follow a link)
// and its status could be read. A missing file simply starts an empty list.
Transaction::Transaction(const fs::path& store)
    : store_((assert(openTransactions == 0 && "a queue transaction inside another one"),
              BrennStore::createFolders(store), store)),
      lock_(lockFile(store), 0644) {
    ++openTransactions;
    auto file = queueFile(store_);
    auto tickets = readFile<std::vector<QueueTicket>>(file);
    if (tickets) {
        tickets_ = std::move(*tickets);
    } else {
        std::error_code error;
        damaged_ = fs::symlink_status(file, error).type() != fs::file_type::not_found && !error;
    }
}

Transaction::~Transaction() {
    --openTransactions;
}

// An encoding failure leaves the file untouched. A damaged file is renamed once to
// queue.json.damaged with mode 0600 before the new list replaces it. damaged_ is cleared even if
// the rename fails, so a second write in the same transaction does not try it again.
void Transaction::write() {
    auto bytes = coder.encode(tickets_);
    if (!bytes) return;
    auto file = queueFile(store_);
    if (damaged_) {
        // Counts as empty, but the holders' tickets may still be read from it by hand.
        auto aside = file;
        aside += ".damaged";
        if (std::rename(file.c_str(), aside.c_str()) == 0) ::chmod(aside.c_str(), 0600);
        damaged_ = false;
    }
    platform::writeFileAtomically(file, *bytes);
}

fs::path offersFile(const fs::path& store) {
    return store / "runners.json";
}

std::vector<RunnerOffer> readOffers(const fs::path& store) {
    return readFile<std::vector<RunnerOffer>>(offersFile(store))
        .value_or(std::vector<RunnerOffer>{});
}

void writeOffers(const std::vector<RunnerOffer>& offers, const fs::path& store) {
    BrennStore::createFolders(store);
    if (auto bytes = coder.encode(offers)) platform::writeFileAtomically(offersFile(store), *bytes);
}

// Only the first waiting ticket with the id is marked. The conditional picks which flag is set by
// reference.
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

// When an id appears in both files, the week file's record is used. Records that end after now
// have a negative difference and are kept. The stable sort puts the latest ended first.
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

// New records are sorted newest first and placed ahead of the existing history rather than merged
// by time. The week file takes the first 1000 of that list. The short file then takes, in list
// order, at most 100 that ended less than 172,800 s (48 h) before now. An empty list returns early
// and leaves both files untouched.
void appendHistory(std::vector<QueueRecord> records, const fs::path& store, Date now) {
    if (records.empty()) return;
    std::stable_sort(records.begin(), records.end(),
                     [](const QueueRecord& a, const QueueRecord& b) { return a.ended > b.ended; });
    auto old = readHistory(now, store);
    records.insert(records.end(), std::make_move_iterator(old.begin()),
                   std::make_move_iterator(old.end()));
    if (records.size() > 1000) records.resize(1000);
    if (auto bytes = coder.encode(records))
        platform::writeFileAtomically(weekHistoryFile(store), *bytes);
    std::vector<QueueRecord> recent;
    for (const auto& record : records) {
        if (recent.size() == 100) break;
        if (now - record.ended < 172'800) recent.push_back(record);
    }
    if (auto bytes = coder.encode(recent)) platform::writeFileAtomically(historyFile(store), *bytes);
}

bool holderPresent(std::int32_t pid) {
    return platform::processExists(pid);
}

// A holder id of 0 or below counts as gone without calling present. A gone holder makes a running
// ticket done and a waiting one gaveUp. With a live holder, a passed lease makes a running ticket
// done, and a waiting ticket seen more than 600 s ago becomes gaveUp. Records are dated now, and
// kept tickets keep their order.
void pruneStale(std::vector<QueueTicket>& tickets, Date now, const fs::path& store,
                const HolderTest& present) {
    std::vector<QueueRecord> records;
    std::vector<QueueTicket> kept;
    kept.reserve(tickets.size());
    for (auto& ticket : tickets) {
        bool alive = ticket.holder > 0 && present(ticket.holder);
        bool running = ticket.state == QueueTicket::State::running;
        std::optional<QueueRecord::Result> result;
        if (!alive)
            result = running ? QueueRecord::Result::done : QueueRecord::Result::gaveUp;
        else if (running && ticket.leaseUntil && *ticket.leaseUntil < now)
            result = QueueRecord::Result::done;
        else if (!running && now - ticket.seen > 600)
            result = QueueRecord::Result::gaveUp;
        if (result)
            records.push_back(QueueRecord::from(ticket, now, *result));
        else
            kept.push_back(std::move(ticket));
    }
    tickets = std::move(kept);
    appendHistory(std::move(records), store);
}

} // namespace JobQueue

} // namespace ulmar
