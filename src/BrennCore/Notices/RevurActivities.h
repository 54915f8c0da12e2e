#pragma once

// Progress items that the user's scripts report (revur-activities.json). Writers in any process
// serialize on revur-activities.lock; the panel reads without the lock.

#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ulmar {

struct RevurActivity {
    enum class State { running, done, failed };

    std::string id;
    std::string title;
    std::optional<std::string> detail;
    std::optional<std::int64_t> percent; ///< 0 to 100
    State state = State::running;
    Date started;
    Date updated;
    Date expires; ///< readers stop showing it then
    ULMAR_RECORD(RevurActivity, id, title, detail, percent, state, started, updated, expires)
};
ULMAR_ENUM_TEXT(RevurActivity::State, running, done, failed)

namespace RevurActivities {

/// Why a writer refused a report; the command-line tool words them. `notWritten`: the change
/// was made but the file could not be written.
enum class Refusal { noTitle, unknown, badPercent, notWritten };

/// The activity as it now stands in the file, or why it does not.
using Outcome = std::variant<RevurActivity, Refusal>;

inline constexpr double defaultLifetime = 1800;
inline constexpr double finishedLifetime = 600;
inline constexpr double shortestLifetime = 60;
inline constexpr double longestLifetime = 86400;
inline constexpr std::size_t maxKept = 20;
/// The most characters of an identifier, title or detail.
inline constexpr std::size_t textLimit = 120;

/// The file's own coder: dates as seconds since 1970.
inline constexpr json::Coder coder{json::DateForm::seconds1970, {}};

std::filesystem::path fileURL(const std::filesystem::path& store = BrennStore::folder());
/// The lock file beside the data file: its name with the extension "lock".
std::filesystem::path lockURL(const std::filesystem::path& file);

/// Control and format characters become spaces, horizontal space is trimmed from both ends,
/// and the first 120 user-perceived characters are kept.
std::string clean(std::string_view text);

/// The activities not expired at `now`, newest `started` first (equal starts in file order).
/// A missing or broken file reads as none. Takes no lock.
std::vector<RevurActivity> load(Date now, const std::filesystem::path& file = fileURL());

struct Report {
    std::optional<std::string> id;
    std::string title;
    std::optional<std::string> detail;
    std::optional<std::int64_t> percent;
    std::optional<double> lifetime; ///< seconds
};

struct Change {
    std::optional<std::string> title;
    std::optional<std::string> detail;
    std::optional<std::int64_t> percent;
    std::optional<double> lifetime; ///< seconds
};

/// Starts (or restarts) an activity, at the end of the file; at most 20 are kept.
Outcome start(const Report& report, Date now, const std::filesystem::path& file = fileURL());
/// Changes the running activity with exactly this identifier and renews its lifetime.
Outcome update(const std::string& id, const Change& change, Date now,
               const std::filesystem::path& file = fileURL());
/// Ends the running activity with exactly this identifier; it stays visible for 600 s.
Outcome finish(const std::string& id, bool failed, const std::optional<std::string>& detail,
               Date now, const std::filesystem::path& file = fileURL());

/// A lifetime written as a number with an optional unit letter (s, m, h; none: minutes), in
/// seconds; nothing when it cannot be read or is not above 0.
std::optional<double> parseDuration(std::string_view text);

} // namespace RevurActivities

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::RevurActivity)
