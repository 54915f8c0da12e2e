/*
 * Tests LinuxSleepWatch against a private TestBus. Sender objects claim the logind and
 * screen-saver names and emit their Boolean signals, and Heard records the events a watch hands to
 * its handler on the watch's own threads. Each test waits on Heard's condition variable, capped at
 * ten seconds, instead of sleeping for fixed times. The cases cover how signal values map to
 * events, a missing session bus, a cancelled observation, and the watch reconnecting once a bus at
 * the same address comes back.
 */
#include "Platform/SleepWatch.h"

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Support/TestBus.h"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace ulmar::platform {
namespace {

using Event = SleepWatch::Event;

/// Collects the events a watch delivers on its own threads.
struct Heard {
    // Guards events, which the watch's threads append to while the test reads them.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Event> events;

    SleepWatch::Handler handler() {
        // Captures this, so a Heard must outlive the observation that uses its handler. The tests
        // declare it before the observation, so the observation is destroyed first.
        return [this](Event event) {
            std::lock_guard lock(mutex);
            events.push_back(event);
            arrived.notify_all();
        };
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        // The predicate counts events already stored, so events that arrived before the call are
        // not waited for again. The call returns false after ten seconds without enough events.
        return arrived.wait_for(lock, std::chrono::seconds(10),
                                [&] { return events.size() >= count; });
    }
};

/// A service that owns `name` on the test bus and sends one Boolean signal.
struct Sender {
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IObject> object;
    std::string interface, member;

    Sender(const std::string& address, const char* name, const char* path, const char* iface,
           const char* signal)
        : connection(sdbus::createSessionBusConnectionWithAddress(address)), interface(iface),
          member(signal) {
        // Claims the name, then creates the object; the signal is registered before
        // finishRegistration completes the object.
        connection->requestName(name);
        object = sdbus::createObject(*connection, path);
        object->registerSignal(member).onInterface(interface).withParameters<bool>();
        object->finishRegistration();
    }
    void send(bool value) {
        // Emits one Boolean argument, matching the single parameter registered in the constructor.
        object->emitSignal(member).onInterface(interface).withArguments(value);
    }
};

TEST(LinuxSleepWatch, HearsLogindAndTheScreenSaver) {
    test::TestBus bus; // serves as both the session bus and the system bus
    Sender logind(bus.address(), "org.freedesktop.login1", "/org/freedesktop/login1",
                  "org.freedesktop.login1.Manager", "PrepareForSleep");
    Sender saver(bus.address(), "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver",
                 "org.gnome.ScreenSaver", "ActiveChanged");
    LinuxSleepWatch watch(bus.address());
    Heard heard;
    auto observation = watch.observe(heard.handler());

    // Each signal is awaited before the next one is sent, so the recorded order is the sending
    // order.
    logind.send(true);
    ASSERT_TRUE(heard.waitFor(1));
    logind.send(false);
    ASSERT_TRUE(heard.waitFor(2));
    saver.send(true);
    ASSERT_TRUE(heard.waitFor(3));
    saver.send(false);
    ASSERT_TRUE(heard.waitFor(4));
    // Locked because the watch's threads may still call the handler.
    std::lock_guard lock(heard.mutex);
    // PrepareForSleep true and false map to the system sleeping and waking; ActiveChanged true and
    // false map to the screens sleeping and waking.
    EXPECT_EQ(heard.events, (std::vector<Event>{Event::systemWillSleep, Event::systemDidWake,
                                                Event::screensDidSleep, Event::screensDidWake}));
}

TEST(LinuxSleepWatch, WithoutASessionBusTheSystemStillCountsUntilTheObservationEnds) {
    test::TestBus bus;
    Sender logind(bus.address(), "org.freedesktop.login1", "/org/freedesktop/login1",
                  "org.freedesktop.login1.Manager", "PrepareForSleep");
    // The session bus address leads nowhere, while the watch is given the test bus directly for
    // the system side.
    test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    LinuxSleepWatch watch(bus.address());
    Heard heard, ended;
    auto observation = watch.observe(heard.handler());
    auto cancelled = watch.observe(ended.handler());
    // The second observation ends before any signal is sent.
    cancelled.cancel();

    logind.send(true);
    ASSERT_TRUE(heard.waitFor(1));
    // heard already has its event, so the signal was dispatched; ended staying empty shows that
    // the cancelled handler was skipped.
    std::lock_guard lock(ended.mutex);
    EXPECT_TRUE(ended.events.empty());
}

TEST(LinuxSleepWatch, ALostBusEndsItsWatchQuietlyAndABusBackIsWatchedAgain) {
    test::ScopedEnv noSession("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    test::TempFolder folder;
    // No guid in the address: the bus made again has another.
    const std::string address = "unix:path=" + (folder / "bus").string();
    // Since the watch is built with std::nullopt below, it finds its system bus through this
    // variable.
    test::ScopedEnv systemBus("DBUS_SYSTEM_BUS_ADDRESS", address);
    auto bus = std::make_unique<test::TestBus>(address);
    auto logind = std::make_unique<Sender>(bus->address(), "org.freedesktop.login1",
                                           "/org/freedesktop/login1",
                                           "org.freedesktop.login1.Manager", "PrepareForSleep");
    LinuxSleepWatch watch(std::nullopt, std::chrono::milliseconds(20)); // the buses of the process
    Heard heard;
    auto observation = watch.observe(heard.handler());
    logind->send(true);
    ASSERT_TRUE(heard.waitFor(1));

    // The sender's connection is dropped before the bus itself goes away.
    logind.reset();
    bus.reset(); // the watch's threads see their buses go
    // The same address is served again, and senders for both services register on the new bus.
    bus = std::make_unique<test::TestBus>(address);
    Sender logindBack(bus->address(), "org.freedesktop.login1", "/org/freedesktop/login1",
                      "org.freedesktop.login1.Manager", "PrepareForSleep");
    Sender saverBack(bus->address(), "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver",
                     "org.gnome.ScreenSaver", "ActiveChanged");
    // Sent until the watch has made its links again.
    auto heardBoth = [&] {
        std::lock_guard lock(heard.mutex);
        auto has = [&](Event e) {
            return std::find(heard.events.begin(), heard.events.end(), e) != heard.events.end();
        };
        return has(Event::systemDidWake) && has(Event::screensDidSleep);
    };
    // Up to 500 rounds of about 20 ms each, roughly ten seconds in all. Both signals are resent
    // each round, because signals sent before the watch has reconnected reach no one.
    for (int i = 0; i < 500 && !heardBoth(); ++i) {
        logindBack.send(false);
        saverBack.send(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(heardBoth());
}

} // namespace
} // namespace ulmar::platform
