/*
 * Turns the platform's power-source descriptions into one PowerReading and, when the chosen source
 * is a UPS, attaches the system's UPS shutdown policy. Descriptions are key-to-variant maps. parse
 * reads typed values out of one description, preferred picks the first UPS or else the first
 * internal battery, and read adds the policy through a UPSShutdownCache. The shared cache is a
 * mutex-guarded singleton that keeps the last parsed policy for maxAge seconds of uptime.
 * upsOnBatteryNow makes the same choice of source but never touches the cache.
 */
#include "BrennCore/Power/PowerReading.h"
#include "BrennCore/Store/JsonCoding.h"

#include "Platform/Uptime.h"

#include <charconv>
#include <limits>

namespace ulmar {

namespace {

// Gives a pointer to the value only when the key exists and holds a T. A missing key and a value
// of another type both give nullptr, so callers treat a wrongly typed entry as absent.
template <class T> const T* valueOf(const platform::PowerDescription& d, const char* key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : std::get_if<T>(&it->second);
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Runs one step past the end so the last piece is flushed without a trailing separator. Empty
// pieces are dropped, so with isSpace the line " on  20 " splits into "on" and "20".
std::vector<std::string_view> split(std::string_view text, bool (*separator)(char)) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || separator(text[i])) {
            if (i > start) parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

/// A decimal integer with an optional sign and nothing else.
std::optional<std::int64_t> signedInteger(std::string_view word) {
    bool negative = false;
    if (!word.empty() && (word.front() == '+' || word.front() == '-')) {
        negative = word.front() == '-';
        word.remove_prefix(1);
    }
    if (word.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    // from_chars must consume the whole word, so text with trailing characters, such as "20%",
    // gives none.
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), magnitude);
    if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
    // The lowest value, -2^63, has a magnitude that int64 cannot hold, so -(m-1)-1 is used instead
    // of -m. For "-9223372036854775808" the magnitude is 2^63 and the result is INT64_MIN. Any
    // larger magnitude gives none.
    if (negative)
        return magnitude <= std::uint64_t{1} << 63 ? -static_cast<std::int64_t>(magnitude - 1) - 1
                                                   : std::optional<std::int64_t>();
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

} // namespace

// Each line is read as "<name> on <value>". A line is skipped when it has fewer than three words,
// when its second word is not "on", or when its value is not a whole integer of at least 1. A
// later line with the same name overwrites an earlier one. For example, "haltlevel on
// 20\nhaltafter off 5" sets only percent = 20. Text with no accepted line gives none rather than
// an empty policy.
std::optional<UPSShutdown> UPSShutdown::parse(std::string_view text) {
    UPSShutdown policy;
    bool any = false;
    for (auto line : split(text, [](char c) { return c == '\n'; })) {
        auto words = split(line, isSpace);
        if (words.size() < 3 || words[1] != "on") continue;
        auto value = signedInteger(words[2]);
        if (!value || *value < 1) continue;
        if (words[0] == "haltlevel")
            policy.percent = value;
        else if (words[0] == "haltremain")
            policy.minutesLeft = value;
        else if (words[0] == "haltafter")
            policy.afterMinutes = value;
        else
            continue;
        any = true;
    }
    if (!any) return std::nullopt;
    return policy;
}

UPSShutdownCache::UPSShutdownCache(const platform::UptimeClock& uptime, double bound)
    : uptime_(uptime), bound_(bound) {}

// Built on the first call, with the system uptime clock and the default bound of 5.
UPSShutdownCache& UPSShutdownCache::shared() {
    static UPSShutdownCache cache(platform::UptimeClock::system());
    return cache;
}

// The lock is held across policyText, so concurrent callers wait for one fetch and then share its
// answer. A none answer is cached too, because held_ is set either way. For example, after a fetch
// at uptime 100, every call before 400 returns the stored answer, and the first call at 400 or
// later fetches again.
std::optional<UPSShutdown> UPSShutdownCache::current(platform::PowerSources& sources) {
    std::lock_guard guard(lock_);
    double now = uptime_.seconds();
    if (held_ && now - takenAt_ < maxAge) return answer_;
    answer_ = UPSShutdown::parse(sources.policyText(bound_));
    takenAt_ = now;
    held_ = true;
    return answer_;
}

std::optional<UPSShutdown> UPSShutdown::current() {
    return UPSShutdownCache::shared().current(platform::PowerSources::shared());
}

std::optional<UPSShutdown> UPSShutdown::current(platform::PowerSources& sources,
                                                UPSShutdownCache& cache) {
    return cache.current(sources);
}

std::vector<platform::PowerDescription>
PowerReading::sourceDescriptions(platform::PowerSources& sources) {
    return sources.descriptions();
}

// Only the string types "UPS" and "InternalBattery" are accepted. An "Is Present" of false rejects
// the source, while a missing one counts as present.
std::optional<PowerReading> PowerReading::parse(const platform::PowerDescription& d) {
    const auto* type = valueOf<std::string>(d, "Type");
    if (!type) return std::nullopt;
    PowerReading reading;
    if (*type == "UPS")
        reading.kind = Kind::ups;
    else if (*type == "InternalBattery")
        reading.kind = Kind::battery;
    else
        return std::nullopt;
    if (const auto* present = valueOf<bool>(d, "Is Present"); present && !*present)
        return std::nullopt;
    const auto* currentValue = valueOf<std::int64_t>(d, "Current Capacity");
    const auto* maxValue = valueOf<std::int64_t>(d, "Max Capacity");
    // Missing capacities default to current 0 and max 100, so a description without them reads as
    // 0 percent.
    std::int64_t current = currentValue ? *currentValue : 0;
    std::int64_t max = maxValue ? *maxValue : 100;
    // The percent is current*100/max truncated toward zero, so 37 of 50 gives 74. A max below 1
    // cannot be divided by, so the raw current value is used as the percent.
    if (max >= 1) {
        // Wide arithmetic: a huge capacity must not overflow.
        __int128 percent = static_cast<__int128>(current) * 100 / max;
        constexpr auto top = std::numeric_limits<std::int64_t>::max();
        constexpr auto bottom = std::numeric_limits<std::int64_t>::min();
        // Clamps the wide result back into int64 range.
        reading.percent = percent > top      ? top
                          : percent < bottom ? bottom
                                             : static_cast<std::int64_t>(percent);
    } else {
        reading.percent = current;
    }
    if (const auto* name = valueOf<std::string>(d, "Name")) reading.name = *name;
    const auto* state = valueOf<std::string>(d, "Power Source State");
    // onBattery is true only when the state string is exactly "Battery Power", and charging only
    // when "Is Charging" is the bool true.
    reading.onBattery = state && *state == "Battery Power";
    const auto* charging = valueOf<bool>(d, "Is Charging");
    reading.charging = charging && *charging;
    const auto* minutes = valueOf<std::int64_t>(d, "Time to Empty");
    // minutesLeft is kept only while on battery and only when it is positive. A reading on mains
    // never carries it, and zero or negative times are dropped.
    if (reading.onBattery && minutes && *minutes > 0) reading.minutesLeft = *minutes;
    return reading;
}

// A UPS is returned as soon as it is found, even if a battery came earlier in the list. Otherwise
// the first battery that parses is returned, and none when no description parses.
std::optional<PowerReading>
PowerReading::preferred(const std::vector<platform::PowerDescription>& descriptions) {
    std::optional<PowerReading> first;
    for (const auto& description : descriptions) {
        auto reading = parse(description);
        if (!reading) continue;
        if (reading->kind == Kind::ups) return reading;
        if (!first) first = std::move(reading);
    }
    return first;
}

std::optional<PowerReading> PowerReading::read(platform::PowerSources& sources,
                                               UPSShutdownCache& cache) {
    // The policy is fetched only for a UPS, so a battery reading never reaches the cache or
    // policyText.
    auto reading = preferred(sourceDescriptions(sources));
    if (!reading || reading->kind == Kind::battery) return reading;
    reading->shutdown = UPSShutdown::current(sources, cache);
    return reading;
}

std::optional<PowerReading> PowerReading::read() {
    return read(platform::PowerSources::shared(), UPSShutdownCache::shared());
}

std::optional<PowerReading> PowerReading::readUPS() {
    return readUPS(platform::PowerSources::shared(), UPSShutdownCache::shared());
}

std::optional<PowerReading> PowerReading::readUPS(platform::PowerSources& sources,
                                                  UPSShutdownCache& cache) {
    // Returns none for a battery reading and for no reading at all.
    auto reading = read(sources, cache);
    if (reading && reading->kind != Kind::ups) return std::nullopt;
    return reading;
}

bool PowerReading::upsOnBatteryNow(platform::PowerSources& sources) {
    // Uses the same choice of source as read, without the policy, so it never waits on the cache's
    // lock.
    auto reading = preferred(sourceDescriptions(sources));
    return reading && reading->kind == Kind::ups && reading->onBattery;
}

} // namespace ulmar

ULMAR_CODING_INSTANCE(ulmar::UPSShutdown)
ULMAR_CODING_INSTANCE(ulmar::PowerReading)
