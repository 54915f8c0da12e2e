#include "BrennCore/Queue/JobQueue.h"

#include <algorithm>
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
