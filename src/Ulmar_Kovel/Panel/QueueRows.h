#pragma once

// The open panel's queue block: the head line, the queue's notices, at most four job rows and a
// count of the rest; and the rows' two actions on the queue file.

#include "BrennCore/Queue/JobQueue.h"
#include "BrennCore/Store/Executor.h"
#include "Ulmar_Kovel/Model/RevurState.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar::QueueRows {

inline constexpr std::size_t rowLimit = 4;
inline constexpr std::string_view openTooltip = "Очередь задач в Ulmar Vesko";
inline constexpr std::string_view nowTooltip = "Запустить, не дожидаясь очереди";
inline constexpr std::string_view removeTooltip = "Убрать задачу из очереди";

/// Whole minutes since the job started (since it was queued when it has no start), never
/// negative.
std::int64_t minutes(const QueueTicket& ticket, Date now);

/// One `QueueRow`.
struct Row {
    std::string id;
    std::string icon; ///< "play.fill" running, "clock" waiting
    std::string name; ///< the label, else the folder's last component
    bool waiting = false;
    std::optional<std::string> runner; ///< "на ⁨Mac⁩" for a job on another Mac
    std::string time;                  ///< "идёт N мин" or "ждёт N мин"
    bool operator==(const Row&) const = default;

    /// "Сейчас" and "Убрать" show only under the pointer and only on a waiting job.
    bool showsButtons(bool hover) const { return hover && waiting; }
};

Row row(const QueueTicket& ticket, Date now);

struct Content {
    std::string head; ///< "Очередь: идёт N, ждут M"
    std::vector<RevurNotice> notices;
    std::vector<Row> rows;
    std::optional<std::string> more; ///< "ещё N"
    bool operator==(const Content&) const = default;
};

Content content(const RevurState& state);

/// Marks the first waiting ticket with `id` in one queue transaction (under queue.lock).
void mark(const std::filesystem::path& store, const std::string& id, JobQueue::Mark mark);

/// The row's action: the transaction runs on `background`, so a companion holding the lock never
/// freezes the panel; then `refresh` runs on `main`, whether or not anything was marked.
void markThenRefresh(std::filesystem::path store, std::string id, JobQueue::Mark mark,
                     Executor& background, Executor& main, std::function<void()> refresh);

} // namespace ulmar::QueueRows
