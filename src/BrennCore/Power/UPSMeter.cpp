/*
 * Turns a UPS's report elements into a power reading and puts a throttled background poller in
 * front of that read. fields picks the relevant elements of each device. reading tries the
 * measured active power and falls back to rated power times percent load, and read walks the
 * devices under a process-wide lock until one yields a reading. Poller::value answers at once from
 * the shared State and posts poll onto the queue when the throttle allows. poll runs the read
 * outside the lock, stores the result only if the UPS has not vanished meanwhile, and counts
 * failures that lengthen the wait.
 */
#include "BrennCore/Power/UPSMeter.h"

#include "BrennCore/Store/WorkQueues.h"
#include "Platform/Uptime.h"

#include <algorithm>
#include <cmath>

namespace ulmar::UPSMeter {

namespace {

// Bounds: a load percent outside 0–150 and a rated power outside 50–20,000 W are ignored. Without
// a rating, measured power above 24,000 W is rejected.
constexpr std::int64_t minPercent = 0, maxPercent = 150;
constexpr std::int64_t minRated = 50, maxRated = 20000;
constexpr double ceilingWithoutRating = 24000;

// A function-local static, so the mutex exists on first use; read holds it across the whole walk
// over devices.
std::mutex& hidLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

double scaled(const Field& f) {
    // Only the low four bits count. Example: exponent 7 leaves raw unchanged, 9 multiplies it by
    // 100, and 0xF is code −1, which gives 10^−8.
    int code = static_cast<int>(f.exponent & 0xF);
    if (code >= 8) code -= 16;
    return static_cast<double>(f.raw) * std::pow(10.0, code - 7);
}

std::optional<Field> field(std::uint32_t usage, const std::vector<std::uint32_t>& preferring,
                           const std::vector<Field>& fields) {
    // The order of the preferred collections decides, not the order of the fields. Within one
    // collection, the first matching field wins.
    for (auto collection : preferring)
        for (const auto& f : fields)
            if (f.usage == usage && f.collection == collection) return f;
    for (const auto& f : fields)
        if (f.usage == usage) return f;
    return std::nullopt;
}

std::optional<Reading> reading(const std::vector<Field>& fields) {
    std::optional<std::int64_t> percent;
    // A percent field out of range leaves percent empty; the search does not move on to another
    // field.
    if (auto f = field(percentLoadUsage, {powerSummary, output}, fields);
        f && f->raw >= minPercent && f->raw <= maxPercent)
        percent = f->raw;

    std::optional<std::int64_t> rated;
    if (auto f = field(configActivePower, {flow, output, powerSummary}, fields)) {
        double value = std::round(scaled(*f));
        // Only a finite value that fits a 64-bit integer can be in range.
        if (std::isfinite(value) && value >= minRated && value <= maxRated)
            rated = static_cast<std::int64_t>(value);
    }

    // Measured power is taken only from the output collection, with no fallback to other
    // collections.
    auto measuredField = std::find_if(fields.begin(), fields.end(), [](const Field& f) {
        return f.usage == activePower && f.collection == output;
    });
    if (measuredField != fields.end()) {
        double watts = scaled(*measuredField);
        bool accepted = std::isfinite(watts) && watts >= 0;
        // A near-zero value while the UPS reports load above 0% is not accepted.
        if (accepted && watts < 0.5 && percent && *percent > 0) accepted = false;
        if (accepted)
            accepted =
                rated ? watts <= static_cast<double>(*rated) * 1.2 : watts <= ceilingWithoutRating;
        if (accepted) {
            auto apparent = std::find_if(fields.begin(), fields.end(), [](const Field& f) {
                return f.usage == apparentPower && f.collection == output;
            });
            if (apparent != fields.end()) {
                double va = scaled(*apparent);
                // Active power more than 5% above a positive apparent power is rejected.
                if (va > 0 && !(watts <= va * 1.05)) accepted = false;
            }
        }
        if (accepted) return Reading{watts, true, percent, rated};
    }
    if (percent && rated)
        return Reading{static_cast<double>(*rated * *percent) / 100, false, percent, rated};
    return std::nullopt;
}

std::vector<Field> fields(const platform::PowerMeterDevice& device) {
    std::vector<Field> result;
    // The pass order sets precedence: a type-257 value shadows a type-1 value with the same usage
    // and collection. Elements without a value are skipped and do not block a later element.
    for (std::uint32_t type : {257u, 1u}) {
        for (const auto& element : device.elements) {
            if (element.type != type || element.usagePage != 0x84) continue;
            if (element.usage != apparentPower && element.usage != activePower &&
                element.usage != percentLoadUsage && element.usage != configActivePower)
                continue;
            bool seen = std::any_of(result.begin(), result.end(), [&](const Field& f) {
                return f.usage == element.usage && f.collection == element.parentUsage;
            });
            if (seen || !element.value) continue;
            result.push_back(
                {element.usage, element.parentUsage, *element.value, element.exponent});
        }
    }
    return result;
}

std::optional<Reading> read(platform::PowerSources& sources) {
    std::lock_guard guard(hidLock());
    auto devices = sources.meterDevices();
    // Sorting by location makes the winning device the same from call to call.
    std::stable_sort(devices.begin(), devices.end(),
                     [](const auto& a, const auto& b) { return a.location < b.location; });
    for (const auto& device : devices)
        if (auto r = reading(fields(device))) return r;
    return std::nullopt;
}

struct Poller::State {
    explicit State(const platform::UptimeClock& clock) : uptime(clock) {}
    const platform::UptimeClock& uptime;
    std::mutex lock;
    std::optional<Reading> value;
    // Starts at minus infinity so that the first eligible call passes the wait check.
    double asked = -std::numeric_limits<double>::infinity();
    std::optional<double> seenSince;
    std::int64_t failures = 0;
    bool busy = false;
    std::int64_t generation = 0;
    Read read;
};

Poller::Poller(Executor& queue, const platform::UptimeClock& uptime, Read read)
    : queue_(queue), state_(std::make_shared<State>(uptime)) {
    // A null read falls back to UPSMeter::read on the shared sources.
    state_->read = read ? std::move(read) : Read([] { return UPSMeter::read(); });
}

Poller::Poller()
    : ownQueue_(std::make_unique<SerialQueue>()), queue_(*ownQueue_),
      state_(std::make_shared<State>(platform::UptimeClock::system())) {
    state_->read = [] { return UPSMeter::read(); };
}

Poller::~Poller() = default;

void Poller::setRead(Read read) {
    std::lock_guard guard(state_->lock);
    state_->read = std::move(read);
}

std::optional<Reading> Poller::value(bool present, double now) {
    auto& s = *state_;
    std::lock_guard guard(s.lock);
    // Bumping generation makes any read in flight discard its result. Clearing seenSince and
    // failures makes a returning UPS wait firstDelay again and start without backoff.
    if (!present) {
        if (s.seenSince) ++s.generation;
        s.seenSince.reset();
        s.value.reset();
        s.failures = 0;
        return std::nullopt;
    }
    if (!s.seenSince) s.seenSince = now;
    // Under three failures the wait is `wait`; after that, 3 failures wait 30 s, 4 wait 120 s, and
    // 5 or more wait 600 s.
    double delay = s.failures < 3 ? wait : backOff[std::min<std::int64_t>(s.failures, 5) - 3];
    // asked > now catches a clock that went backwards, which would otherwise stall polling. busy
    // keeps at most one read queued.
    if (!s.busy && now - *s.seenSince >= firstDelay && (s.asked > now || now - s.asked >= delay)) {
        s.busy = true;
        s.asked = now;
        std::int64_t generation = s.generation;
        // The task holds its own shared_ptr to State, so State outlives a Poller destroyed first.
        queue_.post([state = state_, generation] { poll(state, generation); });
    }
    // A read outstanding for more than busyBlank seconds hides the old value until the read
    // finishes.
    if (s.busy && now - s.asked > busyBlank) s.value.reset();
    return s.value;
}

void Poller::poll(const std::shared_ptr<State>& state, std::int64_t generation) {
    Read read;
    {
        std::lock_guard guard(state->lock);
        // The function is copied under the lock and called unlocked, so a slow read never blocks
        // value or setRead.
        read = state->read;
    }
    double started = state->uptime.seconds();
    auto result = read ? read() : std::nullopt;
    double ended = state->uptime.seconds();
    std::lock_guard guard(state->lock);
    if (generation == state->generation) {
        // A read slower than slowRead counts as a failure and clears the value even if it returned
        // one.
        bool slow = ended - started > slowRead;
        state->value = slow ? std::nullopt : result;
        state->failures = !result || slow ? state->failures + 1 : 0;
    }
    // busy clears even for a stale generation, so the next value call can start a new read.
    state->busy = false;
}

} // namespace ulmar::UPSMeter
