/*
 * Reads the queue guard's settings from its defaults suite, converting types leniently and
 * clamping the values. It also parses and prints durations written by users, and tracks how long a
 * job has run and been silent. JobActivity compares each sample only with the one before, so
 * samples must arrive in order. JobClock keeps a start time and the held seconds, and takes its
 * lock on every hold and elapsed call.
 */
#include "BrennCore/Queue/QueueGuard.h"

#include "Platform/Defaults.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <variant>

namespace ulmar {

namespace {

// Thirty days in seconds (30 × 86,400), the largest duration parseDuration accepts.
constexpr double longestDuration = 2'592'000;

// A number value that converts to an integer exactly (a Boolean counts as 0 or 1).
std::optional<std::int64_t> integerObject(const platform::Defaults& store, const char* key) {
    if (auto value = store.integer(key)) return value;
    // The magnitude bound keeps the cast inside int64. For example, 15.0 gives 15, 15.5 gives
    // nothing and true gives 1.
    if (auto value = store.real(key);
        value && std::isfinite(*value) && std::fabs(*value) < 9e18 && std::trunc(*value) == *value)
        return static_cast<std::int64_t>(*value);
    if (auto value = store.boolean(key)) return *value ? 1 : 0;
    return std::nullopt;
}

std::optional<bool> booleanObject(const platform::Defaults& store, const char* key) {
    if (auto value = store.boolean(key)) return value;
    // Any non-zero number counts as true, including 0.5.
    if (auto value = store.integer(key)) return *value != 0;
    if (auto value = store.real(key)) return *value != 0;
    return std::nullopt;
}

std::optional<double> wholeNumber(std::string_view text) {
    double value = 0;
    // from_chars parses a general double, fractions included, so "1.5" gives 1.5. "inf" and "nan"
    // parse too, which is why callers check finiteness. A leading '+' or a space makes the parse
    // fail.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

} // namespace

QueueGuardSettings QueueGuardSettings::read(const platform::Defaults* store) {
    QueueGuardSettings s;
    if (!store) return s;
    auto number = [&](const char* key, std::int64_t fallback) {
        return integerObject(*store, key).value_or(fallback);
    };
    // These fallbacks apply only when a store is given; a null store returns the struct's own
    // defaults.
    s.silentMinutes = number(silentMinutesKey, 10);
    s.limitMinutes = number(limitMinutesKey, 0);
    s.stopSilentMinutes = number(stopSilentMinutesKey, 30);
    s.simulatorCheck = booleanObject(*store, simulatorCheckKey).value_or(true);
    s.simulatorJobs = number(simulatorJobsKey, 0);
    s.slotCeiling = number(slotCeilingKey, 2);
    s.shutDownAfterJob = booleanObject(*store, shutDownAfterJobKey).value_or(true);
    s.shutDownIdleSimulators = booleanObject(*store, shutDownIdleSimulatorsKey).value_or(true);
    // Values below 1 become 0, and a slot ceiling below 2 becomes 1: -3 and 0 give 1, while 5
    // stays 5.
    for (auto* field : {&s.silentMinutes, &s.limitMinutes, &s.stopSilentMinutes, &s.simulatorJobs})
        if (*field < 1) *field = 0;
    if (s.slotCeiling < 2) s.slotCeiling = 1;
    return s;
}

QueueGuardSettings QueueGuardSettings::read() {
    return read(&platform::Defaults::foreign(suite));
}

std::optional<double> parseDuration(std::string_view input) {
    std::string text;
    for (char c : input)
        text += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t begin = 0, end = text.size();
    while (begin < end && space(text[begin]))
        ++begin;
    while (end > begin && space(text[end - 1]))
        --end;
    std::string_view t = std::string_view(text).substr(begin, end - begin);
    // The words are checked after ASCII lowercasing and trimming, so " OFF\n" also gives 0.
    if (t == "none" || t == "off" || t == "no" || t == "0") return 0.0;
    // A bare number means seconds and may be from 0 up to 30 days, so "00" gives 0 and "45.5"
    // gives 45.5.
    if (auto seconds = wholeNumber(t)) {
        if (*seconds >= 0 && *seconds <= longestDuration && std::isfinite(*seconds))
            return seconds;
        return std::nullopt;
    }
    double total = 0;
    std::string buffer;
    // Number-and-unit pairs are summed: "1h30m" gives 3600 + 1800 = 5400 and "1.5h" gives 5400. A
    // space inside, as in "1h 30m", leaves an empty number before the space and fails, as does a
    // unit letter with no number before it.
    for (char c : t) {
        if ((c >= '0' && c <= '9') || c == '.') {
            buffer += c;
            continue;
        }
        auto value = wholeNumber(buffer);
        if (!value) return std::nullopt;
        double unit = c == 's' ? 1 : c == 'm' ? 60 : c == 'h' ? 3600 : c == 'd' ? 86'400 : 0;
        if (unit == 0) return std::nullopt;
        total += *value * unit;
        buffer.clear();
    }
    // A trailing number without a unit fails. A compound total must be above 0, so "0m" fails
    // while a bare "0" gives 0.
    if (!buffer.empty()) return std::nullopt;
    if (total > 0 && total <= longestDuration && std::isfinite(total)) return total;
    return std::nullopt;
}

std::string durationText(double seconds) {
    // Seconds are rounded first, and a non-finite or huge value prints as "0 s". For example, 7200
    // gives "2 h", 5400 gives "90 min", 90 gives "90 s", and -120 gives "-120 s".
    double rounded = std::round(seconds);
    if (!std::isfinite(rounded) || std::fabs(rounded) > 9e18) rounded = 0;
    auto whole = static_cast<std::int64_t>(rounded);
    if (whole >= 3600 && whole % 3600 == 0) return std::to_string(whole / 3600) + " h";
    if (whole < 60 || whole % 60 != 0) return std::to_string(whole) + " s";
    return std::to_string(whole / 60) + " min";
}

void JobActivity::update(const JobActivitySample& sample) {
    if (last) {
        double step = sample.uptime - last->uptime;
        // The first sample only sets last. A step counts only when uptime advanced and neither
        // sample is stopped, and it is capped at 120 s. A stopped sample still becomes last, so
        // counting resumes from it.
        if (step > 0 && !sample.stopped && !last->stopped) {
            step = std::min(step, 120.0);
            running += step;
            // A counter going backwards or a change in output size counts as activity. Otherwise,
            // in a 60 s step, either more than 0.6 s of CPU time or more than 245,760 new disk
            // bytes (4096 per second) resets silent; without them, silent grows by 60.
            bool active = sample.cpuNanos < last->cpuNanos ||
                          sample.outputBytes.value_or(0) != last->outputBytes.value_or(0) ||
                          static_cast<double>(sample.cpuNanos - last->cpuNanos) / 1e9 > 0.01 * step ||
                          (sample.diskBytes > last->diskBytes &&
                           static_cast<double>(sample.diskBytes - last->diskBytes) > 4096 * step);
            silent = active ? 0 : silent + step;
        }
    }
    last = sample;
}

void JobClock::hold(double seconds) {
    std::lock_guard guard(lock_);
    held_ += seconds;
}

double JobClock::elapsed(double now) const {
    std::lock_guard guard(lock_);
    // For example, with start 100, 30 s held and now 200, the result is 70; a now before start
    // plus held gives 0.
    return std::max(0.0, now - start_ - held_);
}

} // namespace ulmar
