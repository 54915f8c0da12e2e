/*
 * Records this machine's power samples into per-UTC-day lists of fixed-length buckets, keeps a
 * list of UPS outages, and stores both as JSON files in one folder. record credits each accepted
 * interval to the bucket holding its midpoint and lets trackOutage open, extend or close outages.
 * save writes the outage file when it changed and the dirty day files at a set rate, drops cached
 * days, and now and then calls compact, which deletes old day files and regroups older ones into
 * hour buckets. The static buckets and outages read a folder without an instance; buckets prefers
 * the caller's cached days over the files.
 */
#include "BrennCore/Power/PowerHistory.h"

#include "BrennCore/Power/PowerCoding.h"
#include "BrennCore/Store/BrennStore.h"
#include "Platform/Files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <mutex>

namespace ulmar {

namespace fs = std::filesystem;

namespace {

// Seconds by which the wall-clock step and the uptime step may differ before the step counts as a
// sleep or a clock change.
constexpr double uptimeTolerance = 5;
// An open outage not seen for a day is closed at its last sighting once battery readings resume.
constexpr double staleOutage = 86'400;
// Minimum seconds between outage-file writes caused only by a newer lastSeen.
constexpr double seenWriteInterval = 30;
// Six hours between compactions.
constexpr double compactionInterval = 21'600;
constexpr std::int64_t hourBucket = 3600;
constexpr double day = 86'400;
// A day file holds at most 288 small buckets; the outage file one line per outage.
constexpr std::size_t fileLimit = 32u << 20;
// Nesting depth the JSON parser accepts when decoding a list.
constexpr std::size_t depthLimit = 16;

// Guards directoryOverride across threads.
std::mutex overrideLock;
std::optional<fs::path> directoryOverride;

// An injected reader replaces the size-limited platform read.
std::optional<std::string> readWhole(const PowerHistory::FileReader& reader, const fs::path& file) {
    if (reader) return reader(file);
    return platform::readFile(file, fileLimit);
}

template <class T> std::optional<std::vector<T>> decodeList(const std::string& bytes) {
    auto json = json::parse(bytes, depthLimit);
    if (!json) return std::nullopt;
    return BrennStore::coder.decodeJson<std::vector<T>>(*json);
}

template <class T> std::optional<std::vector<T>> load(const fs::path& file, Date now) {
    std::error_code error;
    auto status = fs::symlink_status(file, error);
    // A status error other than a missing file means the file cannot be judged, so nothing is
    // returned.
    if (error && error != std::errc::no_such_file_or_directory) return std::nullopt;
    if (status.type() == fs::file_type::not_found) return std::vector<T>{};
    auto bytes = platform::readFile(file, fileLimit);
    if (!bytes) return std::nullopt;
    if (auto list = decodeList<T>(*bytes)) return list;
    // For example, at now = 1,700,000,000.7 a damaged outages.json is renamed
    // outages.json.damaged-1700000000.
    auto seconds = static_cast<long long>(std::trunc(now.secondsSince1970));
    fs::path aside = file;
    aside += ".damaged-" + std::to_string(seconds);
    fs::rename(file, aside, error);
    // If the move fails the file stays where it is and nothing is returned, so it is not later
    // overwritten as empty.
    if (error) return std::nullopt;
    return std::vector<T>{};
}

template <class T> bool writeList(const std::vector<T>& list, const fs::path& file) {
    return BrennStore::writeJSON(list, file);
}

bool isOpen(const PowerOutage& outage) {
    return !outage.end;
}

} // namespace

// Distant-past stamps make the first lastSeen write, day-file save and compaction due at once.
PowerHistory::PowerHistory(fs::path directory)
    : directory_(std::move(directory)), seenSaved_(Date::distantPast()),
      lastSave_(Date::distantPast()), lastCompaction_(Date::distantPast()) {
    // An unreadable outage file blocks outage writes until save manages to load and merge it.
    if (auto list = loadOutages(outageFile(), Date::now()))
        outages_ = std::move(*list);
    else
        outagesBlocked_ = true;
}

fs::path PowerHistory::defaultDirectory() {
    std::lock_guard guard(overrideLock);
    if (directoryOverride) return *directoryOverride;
    return BrennStore::folder() / "power";
}

void PowerHistory::setDirectoryOverride(std::optional<fs::path> folder) {
    std::lock_guard guard(overrideLock);
    directoryOverride = std::move(folder);
}

std::string PowerHistory::dayKey(Date date) {
    // Flooring keeps a moment just before a UTC midnight in its own day, before 1970 too.
    double seconds = std::floor(date.secondsSince1970);
    // Outside what a calendar date can hold the key is of no day at all.
    if (!(std::fabs(seconds) < 1e15)) return "0000-00-00";
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // gmtime_r fails for years it cannot represent.
    if (!gmtime_r(&t, &tm)) return "0000-00-00";
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday);
    return text;
}

std::optional<Date> PowerHistory::dayStart(std::string_view key) {
    // Accepts only the exact shape "yyyy-MM-dd".
    if (key.size() != 10 || key[4] != '-' || key[7] != '-') return std::nullopt;
    auto number = [&](std::size_t at, std::size_t length) -> std::optional<int> {
        int value = 0;
        auto [end, ec] = std::from_chars(key.data() + at, key.data() + at + length, value);
        // Each field must be consumed whole, so stray characters inside it are rejected.
        if (ec != std::errc() || end != key.data() + at + length) return std::nullopt;
        return value;
    };
    auto year = number(0, 4), month = number(5, 2), mday = number(8, 2);
    if (!year || !month || !mday || *month < 1 || *month > 12 || *mday < 1 || *mday > 31)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = *year - 1900;
    tm.tm_mon = *month - 1;
    tm.tm_mday = *mday;
    // timegm reads the fields as UTC and rolls a day past a month's end into the next month, which
    // the round trip below catches.
    Date start = Date::fromSeconds1970(static_cast<double>(timegm(&tm)));
    if (dayKey(start) != key) return std::nullopt; // 31 February and the like
    return start;
}

fs::path PowerHistory::dayFile(const std::string& key) const {
    return directory_ / "days" / (key + ".json");
}

std::optional<std::vector<PowerBucket>> PowerHistory::loadBuckets(const fs::path& file, Date now) {
    return load<PowerBucket>(file, now);
}

std::optional<std::vector<PowerOutage>> PowerHistory::loadOutages(const fs::path& file, Date now) {
    return load<PowerOutage>(file, now);
}

bool PowerHistory::writeFile(const std::vector<PowerBucket>& list, const fs::path& file) {
    return writeList(list, file);
}

bool PowerHistory::writeFile(const std::vector<PowerOutage>& list, const fs::path& file) {
    return writeList(list, file);
}

void PowerHistory::record(const PowerSample& sample, const std::optional<PowerReading>& reading,
                          Date now, double uptime) {
    // Outages are tracked for every reading, even when the sample itself is not credited.
    trackOutage(reading, now);
    // The first sample, and an empty one while off UPS battery, only set the reference point; the
    // interval ending at them is not credited.
    if (!last_ || (sample.isEmpty() && !sample.onUPSBattery)) {
        last_ = Last{now, uptime};
        return;
    }
    double g = now - last_->wall;
    // A step is credited only if it is positive, at most 30 seconds, and uptime moved by the same
    // amount within 5 seconds. Sleep stops uptime, so wall +30 with uptime +30 is credited, but
    // wall +30 with uptime +2 is not.
    if (!(g > 0 && g <= maxStep && std::fabs((uptime - last_->uptime) - g) < uptimeTolerance)) {
        last_ = Last{now, uptime};
        return;
    }
    // The interval goes to the bucket holding its midpoint: last at 12:04:50 and now at 12:05:10
    // give 12:05:00, the bucket starting 12:05.
    double middle = (last_->wall + g / 2).secondsSince1970;
    Date start = Date::fromSeconds1970(std::floor(middle / bucketSeconds) * bucketSeconds);
    // The key comes from the bucket's start, so a bucket always lands in the file of the UTC day
    // it starts on.
    std::string key = dayKey(start);
    auto it = days_.find(key);
    if (it == days_.end()) {
        auto loaded = loadBuckets(dayFile(key), now);
        // An unreadable day file leaves the interval uncredited instead of starting an empty list
        // that save would write over it.
        if (!loaded) {
            last_ = Last{now, uptime};
            return;
        }
        it = days_.emplace(key, std::move(*loaded)).first;
    }
    auto& list = it->second;
    auto bucket = std::find_if(list.begin(), list.end(),
                               [&](const PowerBucket& b) { return b.start == start; });
    if (bucket != list.end()) {
        bucket->credit(sample, g);
    } else {
        auto fresh = PowerBucket::empty(start, bucketSeconds);
        fresh.credit(sample, g);
        list.push_back(fresh);
        // Keeps each day's list ordered by start.
        std::stable_sort(list.begin(), list.end(),
                         [](const auto& a, const auto& b) { return a.start < b.start; });
    }
    dirty_.insert(key);
    last_ = Last{now, uptime};
}

void PowerHistory::trackOutage(const std::optional<PowerReading>& reading, Date now) {
    if (!reading || reading->kind != PowerReading::Kind::ups) return;
    // Only the newest open outage matters, so the search runs from the end.
    auto open = std::find_if(outages_.rbegin(), outages_.rend(), isOpen);
    auto openNew = [&] {
        PowerOutage outage;
        outage.start = now;
        outage.ups = reading->name;
        outage.startPercent = outage.lowest = reading->percent;
        outage.lastSeen = now;
        outages_.push_back(outage);
        outagesDirty_ = true;
    };
    if (reading->onBattery) {
        if (open == outages_.rend()) {
            openNew();
        } else if (now - open->lastSeen > staleOutage) {
            open->end = open->lastSeen;
            outagesDirty_ = true;
            openNew();
        } else {
            // A new low is written at once; a newer lastSeen alone waits until 30 seconds after
            // the last outage write, or for a forced save.
            if (reading->percent < open->lowest) {
                open->lowest = reading->percent;
                outagesDirty_ = true;
            }
            open->lastSeen = now;
            seenDirty_ = true;
            // fabs makes a clock set back by 30 seconds or more count as due too.
            if (std::fabs(now - seenSaved_) >= seenWriteInterval) outagesDirty_ = true;
        }
    } else if (open != outages_.rend()) {
        open->end = now;
        open->endPercent = reading->percent;
        // A gap of over 120 seconds between the last battery sighting and power returning marks
        // the machine off from that sighting.
        if (now - open->lastSeen > offAfter) open->offFrom = open->lastSeen;
        outagesDirty_ = true;
    }
}

void PowerHistory::save(Date now, bool force, double every) {
    // The outage file is written when it changed, or on a forced save when only lastSeen moved.
    if (outagesDirty_ || (force && seenDirty_)) {
        if (outagesBlocked_) {
            // Once the file reads again, outages on disk whose start is not held in memory are
            // kept, merged in start order, and writes resume.
            if (auto loaded = loadOutages(outageFile(), now)) {
                std::vector<PowerOutage> merged;
                for (const auto& outage : *loaded) {
                    bool known = std::any_of(outages_.begin(), outages_.end(), [&](const auto& o) {
                        return o.start == outage.start;
                    });
                    if (!known) merged.push_back(outage);
                }
                merged.insert(merged.end(), outages_.begin(), outages_.end());
                std::stable_sort(merged.begin(), merged.end(),
                                 [](const auto& a, const auto& b) { return a.start < b.start; });
                outages_ = std::move(merged);
                outagesBlocked_ = false;
            }
        }
        // The horizon is 157,680,000 seconds (1825 days); an outage that ended before it, or is
        // open but was last seen before it, is dropped.
        Date oldest = now - horizon;
        std::erase_if(outages_,
                      [&](const PowerOutage& o) { return (o.end ? *o.end : o.lastSeen) < oldest; });
        // The flags clear only after a successful write, so a failed write is retried on the next
        // save.
        if (!outagesBlocked_ && writeFile(outages_, outageFile())) {
            outagesDirty_ = seenDirty_ = false;
            seenSaved_ = now;
        }
    }

    // Day files are written when forced, once `every` seconds have passed, or when the clock went
    // back before the last save.
    if (!force && !(now < lastSave_ || now - lastSave_ >= every)) return;
    lastSave_ = now;
    for (auto it = dirty_.begin(); it != dirty_.end();) {
        auto found = days_.find(*it);
        const std::vector<PowerBucket> none;
        if (writeFile(found == days_.end() ? none : found->second, dayFile(*it)))
            it = dirty_.erase(it);
        else
            ++it;
    }
    std::string today = dayKey(now), yesterday = dayKey(now - day);
    // Only today, yesterday and still-dirty days stay cached; record loads any other day from its
    // file again.
    std::erase_if(days_, [&](const auto& entry) {
        return entry.first != today && entry.first != yesterday && !dirty_.contains(entry.first);
    });
    // Runs on the first save, after six hours, or when the clock went back.
    if (now < lastCompaction_ || now - lastCompaction_ > compactionInterval) {
        lastCompaction_ = now;
        compact(now);
    }
}

void PowerHistory::compact(Date now) {
    std::error_code error;
    // A missing or unreadable days folder skips compaction.
    fs::directory_iterator listing(directory_ / "days", error);
    if (error) return;
    std::vector<std::string> names;
    for (const auto& entry : listing) {
        names.push_back(entry.path().filename().string());
        if (names.size() > 100'000) break; // a folder flooded with names is not all looked at
    }
    for (const auto& name : names) {
        // Names not of the form "<key>.json", and keys that are not real dates, are left alone.
        if (name.size() <= 5 || !name.ends_with(".json")) continue;
        std::string key = name.substr(0, name.size() - 5);
        auto start = dayStart(key);
        if (!start) continue;
        // Age in days since the day's UTC start; a day that began 731.5 days ago is deleted, since
        // keepDays is 730.
        double age = (now - *start) / day;
        fs::path file = directory_ / "days" / name;
        if (age > static_cast<double>(keepDays)) {
            fs::remove(file, error);
            continue;
        }
        // Days up to 32 days old keep their fine buckets, and days already compacted by this
        // instance are not read again.
        if (age <= fineDays + 1 || compacted_.contains(key)) continue;
        auto buckets = loadBuckets(file, now);
        // A day with unsaved changes is left for a later pass.
        if (!buckets || dirty_.contains(key)) continue;
        bool fine = std::any_of(buckets->begin(), buckets->end(),
                                [](const auto& b) { return b.length < hourBucket; });
        // Only files that still hold sub-hour buckets are rewritten; after a failed write the day
        // stays unmarked and is tried again on the next compaction.
        if (fine && !writeFile(regroup(*buckets, hourBucket), file)) continue;
        compacted_.insert(key);
    }
}

std::vector<PowerBucket> PowerHistory::regroup(const std::vector<PowerBucket>& buckets,
                                               std::int64_t length) {
    // The map orders the groups by start, so the result comes out sorted.
    std::map<double, PowerBucket> groups;
    const double l = static_cast<double>(length);
    for (const auto& bucket : buckets) {
        // With a length of 3600, buckets at 10:05 and 10:55 both merge into the 10:00 group.
        double start = std::floor(bucket.start.secondsSince1970 / l) * l;
        auto it = groups.find(start);
        if (it == groups.end())
            it = groups.emplace(start, PowerBucket::empty(Date::fromSeconds1970(start), length))
                     .first;
        it->second.merge(bucket);
    }
    std::vector<PowerBucket> result;
    for (auto& [start, group] : groups)
        result.push_back(std::move(group));
    return result;
}

std::vector<PowerBucket> PowerHistory::buckets(Date from, Date to) const {
    return buckets(from, to, directory_, days_);
}

std::vector<PowerBucket> PowerHistory::buckets(Date from, Date to, const fs::path& directory,
                                               const Days& days, const FileReader& reader) {
    std::vector<PowerBucket> result;
    // Never reads further back than the horizon before `to`.
    Date lower = std::max(from, to - horizon);
    // Starts at the UTC midnight on or before `lower` and walks one day file at a time.
    double d = std::floor(lower.secondsSince1970 / day) * day;
    // At most the horizon's days (and one more for a partial first day).
    for (std::int64_t count = 0; count <= outageDays + 1 && Date::fromSeconds1970(d) < to;
         ++count, d += day) {
        std::string key = dayKey(Date::fromSeconds1970(d));
        std::vector<PowerBucket> loaded;
        const std::vector<PowerBucket>* list = nullptr;
        // A cached day is used as it stands, unsaved changes included, instead of its file.
        if (auto it = days.find(key); it != days.end()) {
            list = &it->second;
        } else {
            auto bytes = readWhole(reader, directory / "days" / (key + ".json"));
            // A missing or undecodable file counts as empty here, and nothing is moved aside.
            if (bytes)
                if (auto decoded = decodeList<PowerBucket>(*bytes)) loaded = std::move(*decoded);
            list = &loaded;
        }
        for (const auto& bucket : *list)
            if (lower <= bucket.start && bucket.start < to) result.push_back(bucket);
    }
    return result;
}

std::vector<PowerOutage> PowerHistory::outages(Date from, Date to, Date now,
                                               const fs::path& directory,
                                               const FileReader& reader) {
    std::vector<PowerOutage> result;
    auto bytes = readWhole(reader, directory / "outages.json");
    if (!bytes) return result;
    auto list = decodeList<PowerOutage>(*bytes);
    if (!list) return result;
    for (auto& outage : *list) {
        // An open outage last seen more than 600 seconds before `now` ends at that sighting; a
        // more recent one counts as still running, with an infinite end.
        Date end = outage.end                           ? *outage.end
                   : now - outage.lastSeen > staleAfter ? outage.lastSeen
                                                        : Date::fromSeconds1970(INFINITY);
        // Kept when it overlaps the half-open range from `from` to `to`.
        if (outage.start < to && end > from) result.push_back(std::move(outage));
    }
    return result;
}

} // namespace ulmar
