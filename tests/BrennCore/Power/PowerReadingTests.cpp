/*
 * Checks how power-source descriptions become readings. parse turns one key-value description into
 * a UPS or internal-battery reading, and preferred picks one reading from a list.
 * UPSShutdown::parse reads the shutdown policy text, and UPSShutdownCache reads that policy only
 * while a UPS is present, keeping the answer for five minutes of uptime. A silent loopback server
 * shows that a hanging policy read is bounded, shared by concurrent callers and cached, and the
 * reading's JSON form is checked last.
 */
#include "BrennCore/Power/PowerReading.h"

#include "BrennCore/Store/BrennStore.h"
#include "Platform/Fakes/FakePowerSources.h"
#include "Platform/Uptime.h"
#include "Support/LoopbackListener.h"
#include "Support/TempFolder.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace ulmar {
namespace power_reading_tests {

using platform::PowerDescription;

// A UPS description with capacity out of 100 and the source state set from onBattery.
PowerDescription ups(std::int64_t current, bool onBattery, std::string name = "Back-UPS") {
    return {{"Type", std::string("UPS")},
            {"Current Capacity", current},
            {"Max Capacity", std::int64_t{100}},
            {"Name", std::move(name)},
            {"Power Source State", std::string(onBattery ? "Battery Power" : "AC Power")}};
}

// The same keys, typed and named as the Mac's internal battery.
PowerDescription battery(std::int64_t current, bool onBattery) {
    auto d = ups(current, onBattery, "InternalBattery-0");
    d["Type"] = std::string("InternalBattery");
    return d;
}

/// A server on the loopback that accepts connections and never answers.
class SilentServer {
public:
    SilentServer() {
        thread_ = std::thread([this] {
            while (!stop_) {
                // accept returns a negative value when no client came, and the loop then rechecks
                // stop_.
                int client = listener_.accept(20);
                if (client >= 0) {
                    ++connections;
                    // Accepted sockets stay open and unread, so clients connect but never get an
                    // answer.
                    held_.push_back(client);
                }
            }
        });
    }
    // stop_ is set and the thread joined before held_ is closed, since only the thread fills
    // held_.
    ~SilentServer() {
        stop_ = true;
        thread_.join();
        for (int c : held_)
            close(c);
    }
    std::uint16_t port() const { return listener_.port(); }
    // Atomic because the check reads it while the thread counts.
    std::atomic<int> connections{0};

private:
    test::LoopbackListener listener_;
    std::atomic<bool> stop_{false};
    std::vector<int> held_;
    std::thread thread_;
};

TEST(PowerReading, ParsesDescriptions) {
    using platform::PowerValue;
    struct Case {
        const char* name;
        PowerDescription description;
        std::optional<PowerReading> expected;
    };
    // Sets the key to the value on a copy of d, or removes the key when the value is empty.
    auto with = [](PowerDescription d, const std::string& key, std::optional<PowerValue> value) {
        if (value)
            d[key] = *value;
        else
            d.erase(key);
        return d;
    };
    PowerReading upsMains{PowerReading::Kind::ups, "Back-UPS", 80, false, false, {}, {}};
    // Percent scales current to max with integer truncation (50 of 200 → 25, 2 of 3 → 66). It
    // keeps current as is when max is 0 or missing, is never clamped (130), and stays INT64_MAX
    // for a max of 1. Minutes left appear only on battery and only when positive. A source that is
    // not present, of another type or without a type gives no reading, and a value of the wrong
    // type falls back to 0 or an empty name.
    std::vector<Case> cases{
        {"ups on mains", ups(80, false), upsMains},
        {"max capacity 0 keeps current", with(ups(80, false), "Max Capacity", std::int64_t{0}),
         upsMains},
        {"no max capacity", with(ups(80, false), "Max Capacity", std::nullopt), upsMains},
        {"50 of 200", with(ups(50, false), "Max Capacity", std::int64_t{200}),
         PowerReading{PowerReading::Kind::ups, "Back-UPS", 25, false, false, {}, {}}},
        {"2 of 3", with(ups(2, false), "Max Capacity", std::int64_t{3}),
         PowerReading{PowerReading::Kind::ups, "Back-UPS", 66, false, false, {}, {}}},
        {"not clamped", ups(130, false),
         PowerReading{PowerReading::Kind::ups, "Back-UPS", 130, false, false, {}, {}}},
        {"minutes on mains absent", with(ups(80, false), "Time to Empty", std::int64_t{30}),
         upsMains},
        {"minutes on battery", with(ups(80, true), "Time to Empty", std::int64_t{30}),
         PowerReading{PowerReading::Kind::ups, "Back-UPS", 80, true, false, 30, {}}},
        {"estimating", with(ups(80, true), "Time to Empty", std::int64_t{-1}),
         PowerReading{PowerReading::Kind::ups, "Back-UPS", 80, true, false, {}, {}}},
        {"zero minutes", with(ups(80, true), "Time to Empty", std::int64_t{0}),
         PowerReading{PowerReading::Kind::ups, "Back-UPS", 80, true, false, {}, {}}},
        {"charging", with(ups(80, false), "Is Charging", true),
         PowerReading{PowerReading::Kind::ups, "Back-UPS", 80, false, true, {}, {}}},
        {"not present", with(ups(80, false), "Is Present", false), std::nullopt},
        {"accessory", with(ups(80, false), "Type", std::string("Accessory Source")), std::nullopt},
        {"no type", with(ups(80, false), "Type", std::nullopt), std::nullopt},
        {"mistyped values fall back",
         with(with(ups(80, false), "Current Capacity", std::string("80")), "Name", true),
         PowerReading{PowerReading::Kind::ups, "", 0, false, false, {}, {}}},
        {"battery", battery(40, true),
         PowerReading{PowerReading::Kind::battery, "InternalBattery-0", 40, true, false, {}, {}}},
        {"huge capacity", with(ups(INT64_MAX, false), "Max Capacity", std::int64_t{1}),
         PowerReading{PowerReading::Kind::ups, "Back-UPS", INT64_MAX, false, false, {}, {}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PowerReading::parse(c.description), c.expected) << c.name;
}

TEST(PowerReading, PrefersTheFirstUPS) {
    auto second = ups(20, true, "Second");
    // The first UPS wins over the battery before it and the UPS after it. With the only UPS
    // absent, the battery is taken, and an empty list gives none.
    auto chosen = PowerReading::preferred({battery(50, false), ups(90, false), second});
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->name, "Back-UPS");
    auto absent = ups(90, false);
    absent["Is Present"] = false;
    EXPECT_EQ(PowerReading::preferred({absent, battery(50, false)})->kind,
              PowerReading::Kind::battery);
    EXPECT_FALSE(PowerReading::preferred({}));
}

TEST(UPSShutdown, ParsesPolicyLines) {
    struct Case {
        const char* text;
        std::optional<UPSShutdown> expected;
    };
    // Each line reads as key, on, number, with any spacing and an optional plus sign. Off lines,
    // unknown keys, missing values, and zero, negative, non-numeric, suffixed or overflowing
    // numbers add nothing. A later line overrides an earlier one, and with nothing valid the
    // result is none. The fields fill from haltlevel, haltremain and haltafter in that order.
    std::vector<Case> cases{
        {"haltlevel on 20", UPSShutdown{20, {}, {}}},
        {"  haltlevel \t on   +20  \n\n", UPSShutdown{20, {}, {}}},
        {"haltafter off 5\nhaltremain on 0", std::nullopt},
        {"haltlevel on -3\nhaltremain on x\nhaltafter on 5m", std::nullopt},
        {"haltlevel on 20\nhaltremain on 7\nhaltafter on 15\nhaltlevel on 30",
         UPSShutdown{30, 7, 15}},
        {"other on 5\nhaltlevel", std::nullopt},
        {"haltremain on 99999999999999999999", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UPSShutdown::parse(c.text), c.expected) << c.text;
}

TEST(PowerReading, PolicyIsCachedForFiveMinutesOfUptime) {
    platform::FakePowerSources sources;
    platform::ManualUptimeClock uptime(1000);
    UPSShutdownCache cache(uptime);
    sources.setDescriptions({battery(50, false)});
    sources.setPolicy("haltlevel on 20\n");
    // With only an internal battery present, the policy is never read.
    EXPECT_EQ(PowerReading::read(sources, cache)->shutdown, std::nullopt);
    EXPECT_EQ(sources.policyReads, 0);

    sources.setDescriptions({battery(50, false), ups(90, true)});
    EXPECT_EQ(PowerReading::read(sources, cache)->shutdown, (UPSShutdown{20, {}, {}}));
    EXPECT_EQ(sources.lastLimit, 5);
    sources.setPolicy("");
    uptime.advance(299);
    // At 299 s of uptime the cached policy still answers, even though the text has become empty.
    EXPECT_EQ(PowerReading::readUPS(sources, cache)->shutdown, (UPSShutdown{20, {}, {}}));
    EXPECT_EQ(sources.policyReads, 1);
    uptime.advance(1);
    // At 300 s the cache has expired, and the now empty text gives none. 300 s later the new text
    // is read, for three reads in all.
    EXPECT_EQ(PowerReading::read(sources, cache)->shutdown, std::nullopt);
    uptime.advance(300);
    sources.setPolicy("haltremain on 5");
    EXPECT_EQ(PowerReading::read(sources, cache)->shutdown, (UPSShutdown{{}, 5, {}}));
    EXPECT_EQ(sources.policyReads, 3);

    // upsOnBatteryNow looks at the current descriptions. With no UPS left, readUPS gives none
    // without reading the policy.
    EXPECT_TRUE(PowerReading::upsOnBatteryNow(sources));
    sources.setDescriptions({battery(50, true)});
    EXPECT_FALSE(PowerReading::upsOnBatteryNow(sources));
    EXPECT_FALSE(PowerReading::readUPS(sources, cache));
    EXPECT_EQ(sources.policyReads, 3);
}

// A server that never answers must not hold every reading: the policy read is bounded and its
// time-out is cached like any other answer.
TEST(PowerReading, SilentServerGivesNoPolicyOnce) {
    SilentServer server;
    test::TempFolder none;
    auto sources =
        platform::makeSystemPowerSources({none.path(), false, "127.0.0.1", server.port(), 0.2});
    UPSShutdownCache cache(platform::UptimeClock::system(), 0.2);
    // Both answers start as a non-empty policy, so the checks below prove that each call really
    // returned none.
    std::optional<UPSShutdown> answers[2] = {UPSShutdown{1, {}, {}}, UPSShutdown{1, {}, {}}};
    auto started = std::chrono::steady_clock::now();
    // Two callers run at once. The single connection counted below shows that they share one read
    // rather than each dialling the server.
    std::thread first([&] { answers[0] = cache.current(*sources); });
    std::thread second([&] { answers[1] = cache.current(*sources); });
    first.join();
    second.join();
    // Far above the bound, far below what an unbounded read waits (the library's own 5 s).
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(answers[0], std::nullopt);
    EXPECT_EQ(answers[1], std::nullopt);
    EXPECT_EQ(server.connections, 1);
}

TEST(PowerReading, CodesItsFields) {
    PowerReading reading{PowerReading::Kind::ups, "Eaton 5E", 80, true, false, 12,
                         UPSShutdown{20, {}, {}}};
    auto text = BrennStore::coder.encode(reading);
    ASSERT_TRUE(text);
    // Keys are sorted and absent optionals are left out, so the shutdown shows only its percent.
    // An unknown kind fails to decode.
    EXPECT_EQ(*text, R"({"charging":false,"kind":"ups","minutesLeft":12,"name":"Eaton 5E",)"
                     R"("onBattery":true,"percent":80,"shutdown":{"percent":20}})");
    EXPECT_EQ(BrennStore::coder.decode<PowerReading>(*text), reading);
    EXPECT_FALSE(BrennStore::coder.decode<PowerReading>(
        R"({"kind":"mains","name":"","percent":1,"onBattery":true,"charging":false})"));
}

} // namespace power_reading_tests
} // namespace ulmar
