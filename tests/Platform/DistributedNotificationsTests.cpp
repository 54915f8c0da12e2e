/*
 * Tests distributed notifications over a D-Bus session bus. A DBusNotificationCenter hands out
 * observation handles, and postDistributedNotification or center.post sends notifications by name.
 * Each bus test starts a private TestBus first, so the center and the free post function reach the
 * same bus. Delivery arrives on another thread, so each observer writes to an Inbox, and the test
 * waits on it with a timeout instead of reading at once. The last test checks the in-process
 * FakeNotificationCenter, which also records every post.
 */
#include "Platform/DistributedNotifications.h"

#include "Platform/Fakes/FakeNotificationCenter.h"
#include "Support/Subprocess.h"
#include "Support/TempFolder.h"
#include "Support/TestBus.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace ulmar::platform;
using namespace std::chrono_literals;

namespace {

// Gathers the objects an observer receives on the listener thread, so the test thread can wait for
// a count.
struct Inbox {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> objects;

    void add(const std::string& object) {
        std::lock_guard lock(mutex);
        objects.push_back(object);
        changed.notify_all();
    }
    // Waits up to five seconds for at least count objects and returns false on timeout, so
    // ASSERT_TRUE fails instead of hanging; the predicate is checked under the mutex, so an add
    // made before the wait is not missed.
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return objects.size() >= count; });
    }
};

} // namespace

TEST(DistributedNotifications, PostReachesObserversOfThatNameOnly) {
    ulmar::test::TestBus bus;
    DBusNotificationCenter center;
    Inbox asks, others;
    auto a = center.observe("com.qorda.UlmarKovel.permissionAsk",
                            [&](const std::string& o) { asks.add(o); });
    auto b =
        center.observe("com.qorda.UlmarBrenn.show", [&](const std::string& o) { others.add(o); });
    // The listener subscribes on its own thread; post until the first one arrives.
    for (int i = 0; i < 50 && asks.objects.empty(); ++i) {
        // Posts with no object argument; the observer is then expected to receive an empty string.
        ASSERT_TRUE(postDistributedNotification("com.qorda.UlmarKovel.permissionAsk"));
        std::this_thread::sleep_for(20ms);
    }
    // Earlier tries in the loop may also arrive, so only the first object received is checked.
    ASSERT_TRUE(asks.waitFor(1));
    EXPECT_EQ(asks.objects[0], "");
    center.post("com.qorda.UlmarBrenn.show", "section overview");
    ASSERT_TRUE(others.waitFor(1));
    EXPECT_EQ(others.objects[0], "section overview");
}

TEST(DistributedNotifications, CancelledObservationHearsNothing) {
    ulmar::test::TestBus bus;
    DBusNotificationCenter center;
    Inbox kept, cancelled;
    auto keep = center.observe("n", [&](const std::string& o) { kept.add(o); });
    auto drop = center.observe("n", [&](const std::string& o) { cancelled.add(o); });
    // The kept observer on the same name proves posts were arriving, so an empty cancelled inbox
    // shows the cancellation took effect rather than that nothing was sent.
    drop.cancel();
    for (int i = 0; i < 50 && kept.objects.empty(); ++i) {
        postDistributedNotification("n", "x");
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(kept.waitFor(1));
    EXPECT_TRUE(cancelled.objects.empty());
}

TEST(DistributedNotifications, WithoutABusPostingDoesNothing) {
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // The value is copied before setenv, because a pointer returned by getenv may not survive a
    // change to that variable.
    std::string previous = saved ? saved : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    // Both call forms return false when the bus address cannot be reached.
    EXPECT_FALSE(postDistributedNotification("n"));
    EXPECT_FALSE(postDistributedNotification("n", std::string("\xff")));
    // Puts the variable back, or removes it if it was unset, so later tests see the environment as
    // it was.
    if (saved)
        setenv("DBUS_SESSION_BUS_ADDRESS", previous.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// A hook that posts holds up Claude Code's permission prompt: a bus that cannot take the
// connection, or takes it and never answers, keeps a post no longer than one second in all.
TEST(DistributedNotifications, APostEndsWithinOneSecondWhateverTheBusDoes) {
    // Runs two cases. With accepting false, the one-slot listen queue is already full, so the
    // connection cannot complete. With accepting true, connections are accepted but never written
    // to, so the bus handshake gets no reply.
    for (bool accepting : {false, true}) {
        ulmar::test::TempFolder tmp;
        std::string path = (tmp / "bus").string();
        int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path must also hold the terminating NUL copied below, hence the strict less-than.
        ASSERT_LT(path.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 0), 0);
        // With a queue of none, one connection waiting to be accepted fills it.
        int queued = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (!accepting) {
            ASSERT_EQ(connect(queued, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        }
        // Atomic because it is written on this thread and read by the acceptor thread.
        std::atomic<bool> done{false};
        std::thread acceptor([&] {
            while (accepting && !done) {
                // Polls in 20 ms slices so the loop sees done soon after the child ends; accepted
                // sockets are never read, so the peer waits on a silent connection.
                pollfd p{listener, POLLIN, 0};
                if (poll(&p, 1, 20) > 0) accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            }
        });
        // The post runs in a child process, so its environment change and any hang stay out of
        // this process; alarm(5) ends a child that is still stuck after five seconds.
        int status = ulmar::test::runInChild([&] {
            alarm(5);
            setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
            auto start = std::chrono::steady_clock::now();
            bool posted = postDistributedNotification("n");
            auto took = std::chrono::steady_clock::now() - start;
            // Passing needs a false result in under 1.5 seconds, half a second of slack over the
            // one-second budget.
            return !posted && took < 1500ms ? 0 : 1;
        });
        // Set only after the child has finished, so in the accepting case the listener keeps
        // taking connections for the whole post.
        done = true;
        acceptor.join();
        EXPECT_EQ(status, 0) << (accepting ? "silent bus" : "full listen queue");
        close(queued);
        close(listener);
    }
}

TEST(DistributedNotifications, FakeDeliversInProcessAndRemembers) {
    FakeNotificationCenter center;
    std::vector<std::string> heard;
    {
        auto o = center.observe("a", [&](const std::string& object) { heard.push_back(object); });
        center.post("a", "1");
        center.post("b", "2");
    }
    center.post("a", "3");
    EXPECT_EQ(heard, std::vector<std::string>{"1"});
    // All three posts are recorded in order, including one no observer heard and one made after
    // the observation ended.
    ASSERT_EQ(center.posted().size(), 3u);
    EXPECT_EQ(center.posted()[1], std::make_pair(std::string("b"), std::string("2")));
}
