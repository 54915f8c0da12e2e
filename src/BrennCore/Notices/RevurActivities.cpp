/*
 * Keeps the list of progress items that scripts report in one JSON file, capped at 20 and each
 * with an expiry date. Every writer (`start`, `update`, `finish`) checks its input first, without
 * touching the file, and then hands a change to `mutate`. `mutate` takes the lock file, reads the
 * list, drops expired items, applies the change and writes the whole list back. `load` only reads:
 * it drops expired items and sorts newest first, without the lock and without writing. `clean`
 * shapes every identifier, title and detail, and `parseDuration` turns a typed lifetime into
 * seconds.
 */
#include "BrennCore/Notices/RevurActivities.h"
#include "BrennCore/Store/JsonCoding.h"

#include "Platform/Files.h"
#include "Platform/SecureRandom.h"
#include "Platform/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ulmar::RevurActivities {

namespace fs = std::filesystem;

namespace {

// Twenty short items take a few kilobytes; anything far larger is not this file.
constexpr std::size_t fileLimit = 1u << 20;

// If nothing can be read or the bytes do not decode as a whole list, the result is empty, so a
// broken file reads as no items and the next write replaces it.
std::vector<RevurActivity> readList(const fs::path& file) {
    auto bytes = platform::readFile(file, fileLimit);
    if (!bytes) return {};
    return coder.decode<std::vector<RevurActivity>>(*bytes).value_or(std::vector<RevurActivity>{});
}

// NaN is caught first because `std::clamp` would hand NaN back unchanged. Examples: 5 gives 60,
// 100000 gives 86400, and 300 stays 300.
double boundedLifetime(double seconds) {
    if (std::isnan(seconds)) return shortestLifetime;
    return std::clamp(seconds, shortestLifetime, longestLifetime);
}

// An absent percent passes, so writers can leave it unset; -1 and 101 fail.
bool validPercent(const std::optional<std::int64_t>& percent) {
    return !percent || (*percent >= 0 && *percent <= 100);
}

// Finished and failed items never match, so `update` and `finish` on them answer `unknown` even
// when the identifier exists.
std::vector<RevurActivity>::iterator findRunning(std::vector<RevurActivity>& list,
                                                 const std::string& id) {
    return std::find_if(list.begin(), list.end(), [&](const RevurActivity& activity) {
        return activity.id == id && activity.state == RevurActivity::State::running;
    });
}

// The locked read-change-write every writer goes through. The file is written even when the
// change refuses, so expired items leave it.
template <class Change> Outcome mutate(Date now, const fs::path& file, Change&& change) {
    // The folder must exist before the lock file, which sits in it, can be created.
    platform::createFolders(file.parent_path());
    platform::FileLock lock(lockURL(file), 0644);
    auto list = readList(file);
    // An item whose `expires` equals `now` already counts as expired.
    std::erase_if(list, [&](const RevurActivity& a) { return !(a.expires > now); });
    Outcome outcome = change(list);
    auto bytes = coder.encode(list);
    bool written = bytes && BrennStore::writeData(file, *bytes);
    // A refusal from the change is returned as it is. Only an activity result whose write failed
    // becomes `notWritten`, although the change was already applied to the in-memory list.
    if (!written && std::holds_alternative<RevurActivity>(outcome)) return Refusal::notWritten;
    return outcome;
}

} // namespace

fs::path fileURL(const fs::path& store) {
    return store / "revur-activities.json";
}

fs::path lockURL(const fs::path& file) {
    // For example, ".../revur-activities.json" gives ".../revur-activities.lock".
    return fs::path(file).replace_extension("lock");
}

std::string clean(std::string_view text) {
    std::string valid = text::lossyUTF8(text);
    std::string spaced;
    spaced.reserve(valid.size());
    // `nextScalar` moves `i` past one scalar and `start` remembers where it began, so ordinary
    // scalars are copied byte for byte. Each control or format scalar becomes exactly one space,
    // so "a\tb" gives "a b".
    for (std::size_t i = 0; i < valid.size();) {
        std::size_t start = i;
        if (text::isControlOrFormat(text::nextScalar(valid, i)))
            spaced.push_back(' ');
        else
            spaced.append(valid, start, i - start);
    }
    // Trimming comes after the replacement, so a leading newline turns into a space and is
    // trimmed. The length limit is applied last, to the trimmed text.
    return std::string(text::prefix(text::trimmedSpaces(spaced), textLimit));
}

std::vector<RevurActivity> load(Date now, const fs::path& file) {
    auto list = readList(file);
    std::erase_if(list, [&](const RevurActivity& a) { return !(a.expires > now); });
    // Sorting is descending on `started`, and the stable sort keeps file order for equal starts.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.started > b.started; });
    return list;
}

Outcome start(const Report& report, Date now, const fs::path& file) {
    std::string title = clean(report.title);
    // A title made only of control characters, such as "\n\t", becomes spaces, is trimmed to
    // nothing and is refused.
    if (title.empty()) return Refusal::noTitle;
    if (!validPercent(report.percent)) return Refusal::badPercent;
    std::string id = report.id ? clean(*report.id) : std::string();
    // A missing or cleaned-away identifier is replaced by the first 8 characters of a fresh UUID,
    // lowercased.
    if (id.empty()) id = text::lowercased(platform::newUUID().substr(0, 8));
    double lifetime = boundedLifetime(report.lifetime.value_or(defaultLifetime));
    RevurActivity activity{id,
                           title,
                           report.detail ? std::optional(clean(*report.detail)) : std::nullopt,
                           report.percent,
                           RevurActivity::State::running,
                           now,
                           now,
                           now + lifetime};
    return mutate(now, file, [&](std::vector<RevurActivity>& list) -> Outcome {
        // Removing any item with this identifier, in any state, is what lets `start` restart an
        // activity instead of adding a duplicate.
        std::erase_if(list, [&](const RevurActivity& a) { return a.id == activity.id; });
        list.push_back(activity);
        // The newest entry is at the end, so trimming drops the oldest from the front; with 21
        // items, the first one is erased.
        if (list.size() > maxKept)
            list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(maxKept));
        return activity;
    });
}

Outcome update(const std::string& id, const Change& change, Date now, const fs::path& file) {
    if (!validPercent(change.percent)) return Refusal::badPercent;
    return mutate(now, file, [&](std::vector<RevurActivity>& list) -> Outcome {
        auto it = findRunning(list, id);
        if (it == list.end()) return Refusal::unknown;
        if (change.title)
            if (std::string title = clean(*change.title); !title.empty()) it->title = title;
        // Unlike the title, a detail that cleans to empty is stored as an empty string.
        if (change.detail) it->detail = clean(*change.detail);
        if (change.percent) it->percent = change.percent;
        // Without a new lifetime, the previous window is renewed: updated at 100 and expiring at
        // 400 gives 300 s, so `expires` becomes `now` + 300.
        double lifetime = boundedLifetime(change.lifetime.value_or(it->expires - it->updated));
        it->updated = now;
        it->expires = now + lifetime;
        return *it;
    });
}

Outcome finish(const std::string& id, bool failed, const std::optional<std::string>& detail,
               Date now, const fs::path& file) {
    return mutate(now, file, [&](std::vector<RevurActivity>& list) -> Outcome {
        auto it = findRunning(list, id);
        if (it == list.end()) return Refusal::unknown;
        it->state = failed ? RevurActivity::State::failed : RevurActivity::State::done;
        if (detail) it->detail = clean(*detail);
        // Only a successful finish raises a reported percent to 100. A failed one keeps its last
        // percent, and an item with no percent keeps none.
        if (!failed && it->percent) it->percent = 100;
        it->updated = now;
        // Any remaining lifetime is replaced, so every finished item stays exactly 600 s.
        it->expires = now + finishedLifetime;
        return *it;
    });
}

std::optional<double> parseDuration(std::string_view input) {
    std::string text = text::lowercased(text::trimmed(input));
    if (text.empty()) return std::nullopt;
    double factor = 60;
    char last = text.back();
    // With no unit letter the number counts as minutes: "2" gives 120, "90s" gives 90 and "1.5h"
    // gives 5400. A trailing character other than a digit or one of the unit letters is refused.
    if (last == 's' || last == 'm' || last == 'h') {
        factor = last == 's' ? 1 : last == 'm' ? 60 : 3600;
        text.pop_back();
    } else if (last < '0' || last > '9') {
        return std::nullopt;
    }
    // Digits with an optional fraction and exponent, and an optional sign; no "inf" or "nan".
    std::string_view number = text;
    // The sign is taken off because `from_chars` rejects a leading '+'. A '-' is applied again
    // after parsing.
    if (number.starts_with('+') || number.starts_with('-')) number.remove_prefix(1);
    if (number.empty() ||
        !(std::isdigit(static_cast<unsigned char>(number.front())) || number.front() == '.'))
        return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The whole text must parse: "5 m" leaves "5 ", which stops at the space and is refused.
    // "1e400" is refused because it overflows.
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    if (text.starts_with('-')) value = -value;
    // This refuses negatives, zero and NaN: "-5m" gives nothing.
    if (!(value > 0)) return std::nullopt;
    return value * factor;
}

} // namespace ulmar::RevurActivities

ULMAR_CODING_INSTANCE(ulmar::RevurActivity)
