/*
 * Checks that LogindPowerAssertions asks logind for an idle-only block and holds it exactly as
 * long as the returned lock lives. FakeLogind claims the logind name on the test bus, records each
 * Inhibit call and keeps the read end of a fresh pipe per call. A test then watches those read
 * ends to see when the caller drops its write end. It also checks that no lock is returned when
 * nothing answers or the answer is an error.
 */
#include "Platform/PowerAssertions.h"

#include "Support/TestBus.h"

#include <sdbus-c++/sdbus-c++.h>

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace ulmar::platform {
namespace {

/// logind's manager on the test bus: each Inhibit hands out the write end of a new pipe and
/// keeps the read end, so a test sees when the caller closes its lock.
struct FakeLogind {
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IObject> object;
    // Guards calls and readEnds, which the handler fills on the bus's own event-loop thread while
    // the test reads them from its thread.
    std::mutex mutex;
    std::vector<std::vector<std::string>> calls;
    std::vector<int> readEnds;
    bool refuse = false;

    FakeLogind() {
        connection = sdbus::createSessionBusConnection("org.freedesktop.login1");
        object = sdbus::createObject(*connection, "/org/freedesktop/login1");
        object->registerMethod("Inhibit")
            .onInterface("org.freedesktop.login1.Manager")
            .implementedAs([this](const std::string& what, const std::string& who,
                                  const std::string& why, const std::string& mode) {
                std::lock_guard lock(mutex);
                calls.push_back({what, who, why, mode});
                // The call is recorded before refusing, so a test can still see the attempt.
                if (refuse) throw sdbus::Error("org.freedesktop.DBus.Error.AccessDenied", "no");
                int ends[2];
                if (::pipe2(ends, O_CLOEXEC) != 0) throw sdbus::Error("org.test.Error", "pipe");
                ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
                readEnds.push_back(ends[0]);
                return sdbus::UnixFd(ends[1], sdbus::adopt_fd);
            });
        object->finishRegistration();
        connection->enterEventLoopAsync();
    }
    ~FakeLogind() {
        // The loop stops before the read ends are closed, so the handler can no longer add to
        // readEnds.
        connection->leaveEventLoop();
        for (int fd : readEnds)
            ::close(fd);
    }

    /// True while some process still holds the pipe's write end.
    bool stillHeld(std::size_t index) {
        char byte;
        auto got = ::read(readEnds.at(index), &byte, 1);
        // With no data, a read fails with EAGAIN while some write end is still open and returns 0
        // once every write end is closed, so EOF means released.
        return got < 0 && errno == EAGAIN;
    }
};

TEST(LogindPowerAssertions, HoldsAnIdleBlockUntilTheLockIsDestroyed) {
    test::TestBus bus;
    FakeLogind logind;
    LogindPowerAssertions assertions(bus.address());

    auto first = assertions.preventIdleSleep("Ulmar Kovel", "keep awake");
    ASSERT_TRUE(first);
    // A second request gets its own pipe, so releasing one lock must leave the other in place.
    auto second = assertions.preventIdleSleep("Ulmar Kovel", "keep awake");
    ASSERT_TRUE(second);
    {
        std::lock_guard lock(logind.mutex);
        ASSERT_EQ(logind.calls.size(), 2u);
        // Idle only, never "sleep": a suspend the user asks for must still happen.
        EXPECT_EQ(logind.calls[0],
                  (std::vector<std::string>{"idle", "Ulmar Kovel", "keep awake", "block"}));
    }
    EXPECT_TRUE(logind.stillHeld(0));
    EXPECT_TRUE(logind.stillHeld(1));

    // Destroying the lock closes only its own write end: index 0 reads EOF while index 1 stays
    // held.
    first.reset();
    EXPECT_FALSE(logind.stillHeld(0));
    EXPECT_TRUE(logind.stillHeld(1));
    second.reset();
    EXPECT_FALSE(logind.stillHeld(1));
}

TEST(LogindPowerAssertions, RefusalOrNoLogindGivesNothing) {
    test::TestBus bus;
    {
        // No FakeLogind exists yet, so nobody owns the logind name and the request must come back
        // empty.
        LogindPowerAssertions assertions(bus.address(), 0.5);
        EXPECT_FALSE(assertions.preventIdleSleep("Ulmar Kovel", "keep awake"));
    }
    FakeLogind logind;
    logind.refuse = true;
    LogindPowerAssertions assertions(bus.address());
    EXPECT_FALSE(assertions.preventIdleSleep("Ulmar Kovel", "keep awake"));
}

} // namespace
} // namespace ulmar::platform
