// The system layer of power sources: UPower (system bus) and a NUT server on the loopback.

#include "Platform/PowerSources.h"

#include <sdbus-c++/sdbus-c++.h>
#include <upsclient.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace ulmar::platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Parses the whole string as a double. Trailing text, NaN or infinity give nothing, so "12.5"
// passes and "12.5%" does not.
std::optional<double> decimal(const std::string& text) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

/// A whole number when the value is finite and fits; nothing otherwise.
std::optional<std::int64_t> whole(std::optional<double> value, double scale = 1) {
    if (!value) return std::nullopt;
    // Rounds after scaling: 12.34 with scale 10 gives 123. The 9e18 bound keeps the cast within
    // int64.
    double scaled = std::round(*value * scale);
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.0e18) return std::nullopt;
    return static_cast<std::int64_t>(scaled);
}

/// The words of a NUT answer line: spaces separate them, double quotes keep spaces, a backslash
/// escapes the next character.
std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> result;
    std::string word;
    bool inWord = false, quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // A lone backslash at the very end falls through to the last branch and is kept literally.
        if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
            inWord = true;
        } else if (c == '"') {
            // Quotes switch quoting but are not kept. Because inWord is set, "" still yields an
            // empty word.
            quoted = !quoted;
            inWord = true;
        } else if (c == ' ' && !quoted) {
            if (inWord) result.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) result.push_back(std::move(word));
    return result;
}

/// A name fit to go into a request line: no spaces, quotes or control characters.
bool plainName(std::string_view name) {
    // Names sit between spaces in request lines. Anything that could split or quote the line is
    // refused, and so are names over 128 bytes.
    if (name.empty() || name.size() > 128) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7F && c != '"' && c != '\\';
    });
}

/// One connection to a NUT server, made by libupsclient. Its own reads wait up to 5 s each
/// whatever the caller's limit, so the exchanges run here on its socket, every wait bounded by
/// what is left of the whole read's limit.
class NutSession {
public:
    // One limit covers the connect and every later exchange together. The deadline is fixed here,
    // and each wait takes only what remains. A negative limit counts as zero, which leaves the
    // session closed.
    NutSession(const std::string& host, std::uint16_t port, double limit)
        : deadline_(SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                             std::chrono::duration<double>(std::max(0.0, limit)))) {
        auto us = leftMicroseconds();
        if (us <= 0) return;
        timeval tv{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
        // A failed connect leaves open_ false, so every later send or readLine returns nothing at
        // once.
        open_ = upscli_tryconnect(&conn_, host.c_str(), port, 0, &tv) == 0;
    }
    ~NutSession() { close(); }
    NutSession(const NutSession&) = delete;
    NutSession& operator=(const NutSession&) = delete;

    /// The UPS names the server lists, sorted.
    std::vector<std::string> upsNames() {
        std::vector<std::string> names;
        if (!send("LIST UPS\n")) return names;
        auto first = readLine();
        if (!first || *first != "BEGIN LIST UPS") return fail(names);
        for (;;) {
            auto line = readLine();
            // A list broken off midway discards the names gathered so far and returns none.
            if (!line) return fail(std::vector<std::string>{});
            if (*line == "END LIST UPS") break;
            auto w = words(*line);
            // Lines that are not well-formed UPS entries are skipped, and at most 64 names are
            // kept. Reading still continues to the END line, so the next reply starts in step.
            if (w.size() >= 2 && w[0] == "UPS" && plainName(w[1]) && names.size() < 64)
                names.push_back(w[1]);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::optional<std::string> get(const std::string& ups, const char* variable) {
        if (!plainName(ups) || !send("GET VAR " + ups + " " + variable + "\n")) return std::nullopt;
        auto line = readLine();
        if (!line) return fail(std::optional<std::string>());
        auto w = words(*line);
        // The reply must name the same UPS and variable. Any other VAR line falls through to fail
        // and closes the session.
        if (w.size() >= 4 && w[0] == "VAR" && w[1] == ups && w[2] == variable) return w[3];
        // A variable the UPS lacks leaves the connection usable; anything else does not.
        if (w.size() >= 2 && w[0] == "ERR" &&
            (w[1] == "VAR-NOT-SUPPORTED" || w[1] == "UNKNOWN-UPS" || w[1] == "DATA-STALE"))
            return std::nullopt;
        return fail(std::optional<std::string>());
    }

    // Missing, unparsable or non-finite values all give nothing.
    std::optional<double> number(const std::string& ups, const char* variable) {
        auto value = get(ups, variable);
        return value ? decimal(*value) : std::nullopt;
    }

private:
    long long leftMicroseconds() const {
        return std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - SteadyClock::now())
            .count();
    }

    // Returns false once the deadline has passed, or when poll times out or errors. The timeout
    // rounds up by a millisecond, so a sub-millisecond remainder still waits. It is capped at 60 s
    // for the int argument. An interrupted poll restarts with the same timeout.
    bool wait(short events) {
        long long us = leftMicroseconds();
        if (us <= 0) return false;
        pollfd p{upscli_fd(&conn_), events, 0};
        int ready;
        while ((ready = poll(&p, 1, static_cast<int>(std::min<long long>(us / 1000 + 1, 60'000)))) <
                   0 &&
               errno == EINTR) {
        }
        return ready > 0;
    }

    // Sends without blocking, and MSG_NOSIGNAL turns a closed peer into an error instead of
    // SIGPIPE. Partial writes loop until the whole line is out or a wait fails.
    bool send(const std::string& line) {
        if (!open_) return false;
        std::size_t sent = 0;
        while (sent < line.size()) {
            if (!wait(POLLOUT)) return fail(false);
            ssize_t n = ::send(upscli_fd(&conn_), line.data() + sent, line.size() - sent,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) return fail(false);
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Returns a buffered line before reading more, and strips a trailing carriage return. If 64
    // KiB pile up without a newline, the session closes.
    std::optional<std::string> readLine() {
        for (;;) {
            if (!open_) return std::nullopt;
            auto end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return line;
            }
            if (buffer_.size() > 64 * 1024 || !wait(POLLIN))
                return fail(std::optional<std::string>());
            char chunk[4096];
            ssize_t n = recv(upscli_fd(&conn_), chunk, sizeof chunk, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) return fail(std::optional<std::string>());
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    void close() {
        if (open_) upscli_disconnect(&conn_);
        open_ = false;
    }

    // Closes the connection and hands back the given value, so each error path both ends the
    // session and returns its failure result.
    template <class T> T fail(T value) {
        close();
        return value;
    }

    UPSCONN_t conn_{};
    bool open_ = false;
    std::string buffer_;
    SteadyClock::time_point deadline_;
};

class SystemPowerSources final : public PowerSources {
public:
    explicit SystemPowerSources(UPSSourcesOptions options) : options_(std::move(options)) {}

    // Sysfs batteries come first, then UPower UPSes, then the NUT server's UPSes in name order. A
    // source that cannot be reached adds nothing.
    std::vector<PowerDescription> descriptions() override {
        auto result = powerSupplyDescriptions(options_.powerSupplies);
        if (options_.upower) {
            auto ups = upowerUPSes();
            result.insert(result.end(), ups.begin(), ups.end());
        }
        if (!options_.nutHost.empty()) {
            // One session, and so one readLimit, covers the listing and every describe call that
            // follows.
            NutSession nut(options_.nutHost, options_.nutPort, options_.readLimit);
            for (const auto& name : nut.upsNames())
                result.push_back(describe(nut, name));
        }
        return result;
    }

    std::string policyText(double timeLimit) override {
        if (options_.nutHost.empty()) return {};
        // Only the first UPS by name supplies the policy. Missing thresholds simply drop their
        // line.
        NutSession nut(options_.nutHost, options_.nutPort, timeLimit);
        auto names = nut.upsNames();
        if (names.empty()) return {};
        auto charge = whole(nut.number(names.front(), "battery.charge.low"));
        auto runtime = whole(nut.number(names.front(), "battery.runtime.low"));
        return policyLines(charge, runtime);
    }

    std::vector<PowerMeterDevice> meterDevices() override {
        std::vector<PowerMeterDevice> devices;
        if (options_.nutHost.empty()) return devices;
        NutSession nut(options_.nutHost, options_.nutPort, options_.readLimit);
        // Locations count from 1 in sorted name order.
        std::int64_t location = 0;
        for (const auto& name : nut.upsNames()) {
            PowerMeterDevice device;
            device.location = ++location;
            // NUT's values in the Power Device page's terms: watts ×10 at exponent code 6.
            struct Item {
                const char* variable;
                std::uint32_t usage, collection, exponent;
                double scale;
            };
            // Each row maps a NUT variable to its element's usage, parent collection, exponent
            // code and scale. The scale turns NUT's reading into the element's units, so 123.4
            // with scale 10 becomes 1234.
            static constexpr Item items[] = {
                {"ups.realpower", 0x34, 0x1C, 6, 10},
                {"ups.power", 0x33, 0x1C, 6, 10},
                {"ups.load", 0x35, 0x24, 0, 1},
                {"ups.realpower.nominal", 0x44, 0x1E, 6, 10},
            };
            for (const auto& item : items) {
                auto raw = nut.get(name, item.variable);
                // A variable the UPS lacks adds no element. A value that does not parse still adds
                // one, with no value.
                if (!raw) continue;
                PowerElement element;
                element.usage = item.usage;
                element.parentUsage = item.collection;
                element.exponent = item.exponent;
                element.value = whole(decimal(*raw), item.scale);
                device.elements.push_back(element);
            }
            // A UPS with none of these variables is still listed, with an empty element list.
            devices.push_back(std::move(device));
        }
        return devices;
    }

private:
    static PowerDescription describe(NutSession& nut, const std::string& name) {
        PowerDescription d;
        d["Type"] = std::string("UPS");
        d["Is Present"] = true;
        auto model = nut.get(name, "device.model");
        // The name falls back from device.model to ups.model, and then to the UPS's own name.
        if (!model) model = nut.get(name, "ups.model");
        d["Name"] = model ? *model : name;
        if (auto charge = whole(nut.number(name, "battery.charge")))
            d["Current Capacity"] = *charge;
        d["Max Capacity"] = std::int64_t{100};
        std::string status = nut.get(name, "ups.status").value_or("");
        bool onBattery = false, charging = false;
        std::string_view rest = status;
        // Walks the space-separated status flags, so "OB DISCHRG" gives Battery Power and not
        // charging. An empty status gives AC Power.
        while (!rest.empty()) {
            auto space = rest.find(' ');
            auto word = rest.substr(0, space);
            if (word == "OB") onBattery = true;
            if (word == "CHRG") charging = true;
            rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        }
        d["Power Source State"] = std::string(onBattery ? "Battery Power" : "AC Power");
        d["Is Charging"] = charging;
        if (auto seconds = whole(nut.number(name, "battery.runtime")))
            d["Time to Empty"] = *seconds / 60;
        return d;
    }

    std::vector<PowerDescription> upowerUPSes() const {
        std::vector<PowerDescription> result;
        try {
            // The read limit becomes a per-call timeout in microseconds, at least 1 ms: 2 seconds
            // gives 2000000.
            auto timeout = static_cast<std::uint64_t>(std::max(0.001, options_.readLimit) * 1e6);
            auto connection = sdbus::createSystemBusConnection();
            auto upower = sdbus::createProxy(*connection, "org.freedesktop.UPower",
                                             "/org/freedesktop/UPower");
            std::vector<sdbus::ObjectPath> paths;
            upower->callMethod("EnumerateDevices")
                .onInterface("org.freedesktop.UPower")
                .withTimeout(timeout)
                .storeResultsTo(paths);
            for (const auto& path : paths) {
                std::map<std::string, sdbus::Variant> p;
                try {
                    auto device = sdbus::createProxy(*connection, "org.freedesktop.UPower", path);
                    device->callMethod("GetAll")
                        .onInterface("org.freedesktop.DBus.Properties")
                        .withArguments(std::string("org.freedesktop.UPower.Device"))
                        .withTimeout(timeout)
                        .storeResultsTo(p);
                } catch (const sdbus::Error&) {
                    // A device whose properties cannot be read is skipped, and the others are
                    // still described.
                    continue;
                }
                // Returns the property only when it is present with exactly type T, else the
                // fallback, so a differently typed value is treated as absent.
                auto get = [&]<class T>(const char* key, T fallback) -> T {
                    auto it = p.find(key);
                    if (it == p.end() || !it->second.template containsValueOfType<T>())
                        return fallback;
                    return it->second.template get<T>();
                };
                if (get("Type", std::uint32_t{0}) != 3) continue; // 3: a UPS
                std::uint32_t state = get("State", std::uint32_t{0});
                PowerDescription d;
                d["Type"] = std::string("UPS");
                d["Is Present"] = get("IsPresent", true);
                d["Name"] = get("Model", std::string());
                // The fractional percentage is rounded. The -1 fallback keeps a missing value out
                // of the description.
                if (auto percent = whole(get("Percentage", -1.0)); percent && *percent >= 0)
                    d["Current Capacity"] = *percent;
                d["Max Capacity"] = std::int64_t{100};
                // 2 discharging, 3 empty, 6 pending discharge: running from the battery.
                bool onBattery = state == 2 || state == 3 || state == 6;
                d["Power Source State"] = std::string(onBattery ? "Battery Power" : "AC Power");
                d["Is Charging"] = state == 1;
                // A zero or missing TimeToEmpty leaves the key out rather than reporting 0
                // minutes.
                if (std::int64_t seconds = get("TimeToEmpty", std::int64_t{0}); seconds > 0)
                    d["Time to Empty"] = seconds / 60;
                result.push_back(std::move(d));
            }
        } catch (const std::exception&) {
        }
        return result;
    }

    UPSSourcesOptions options_;
};

} // namespace

// The options are only stored; nothing connects until a method is called.
std::unique_ptr<PowerSources> makeSystemPowerSources(UPSSourcesOptions options) {
    return std::make_unique<SystemPowerSources>(std::move(options));
}

} // namespace ulmar::platform
