#pragma once

// The queue's readers that need no transaction: the waiting count and the history.

#include "BrennCore/Queue/QueueRecords.h"
#include "BrennCore/Store/BrennStore.h"

#include <cstddef>
#include <filesystem>
#include <vector>

namespace ulmar::JobQueue {

/// The queue files' own coder: dates as seconds since 1970, no other option.
inline constexpr json::Coder coder{json::DateForm::seconds1970, {}};

/// One of the files coded with the queue's coder; nothing when missing, unreadable or undecodable.
template <class T> std::optional<T> readFile(const std::filesystem::path& file) {
    auto bytes = BrennStore::readData(file);
    if (!bytes) return std::nullopt;
    return coder.decode<T>(*bytes);
}

std::filesystem::path historyFile(const std::filesystem::path& store = BrennStore::folder());
std::filesystem::path weekHistoryFile(const std::filesystem::path& store = BrennStore::folder());

/// How many tickets wait and are not cancelled.
std::size_t countWaiting(const std::vector<QueueTicket>& tickets);

/// The finished jobs of the week file and of the short file (those not in the week file),
/// that ended less than a week before `now` (or after it), latest `ended` first. A missing or
/// undecodable file counts as empty.
std::vector<QueueRecord> readHistory(Date now,
                                     const std::filesystem::path& store = BrennStore::folder());

} // namespace ulmar::JobQueue
