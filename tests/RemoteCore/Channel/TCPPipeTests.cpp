/*
 * Tests TCPPipe, which carries whole messages over TCP as records made of a 4-byte big-endian
 * length followed by the body, against a raw socket from a loopback listener. Connected connects a
 * PipeProbe to the listener and accepts the peer's descriptor; tests then write raw bytes or shut
 * down the peer's write side, and wait on the probe for messages, Ready events and close reasons.
 * Pipe calls are posted onto the probe's queue rather than made from the test thread. The last
 * test runs two SecureChannels over real TCPPipes on a SerialQueue and sends an 8 MiB frame each
 * way.
 */
#include "BrennCore/Store/WorkQueues.h"
#include "RemoteCore/Channel/PipeProbe.h"
#include "RemoteCore/Channel/SecureChannel.h"
#include "RemoteCore/Channel/TCPPipe.h"

#include "Support/LoopbackListener.h"
#include <arpa/inet.h>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ulmar;

namespace tcp_pipe_tests {

using test::PipeProbe;

// The length does not have to match the body, so tests can build bad records; for example,
// record(5, "hello") is four length bytes holding 5, then "hello".
std::string record(std::uint32_t length, std::string_view body = {}) {
    std::string out;
    for (int shift : {24, 16, 8, 0})
        out.push_back(static_cast<char>((length >> shift) & 0xff));
    out += body;
    return out;
}

// Loops because send may write only part of the bytes; MSG_NOSIGNAL keeps a closed peer from
// raising SIGPIPE, and any error simply stops the write.
void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Returns fewer bytes than asked for if the peer ends or fails, so an empty result means the
// stream ended.
std::string readExactly(int fd, std::size_t count) {
    std::string out(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        auto n = ::recv(fd, out.data() + got, count - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

/// A pipe connected to the listener, and the peer's raw descriptor.
struct Connected {
    test::LoopbackListener listener;
    // Members are initialized in declaration order, so the listener exists and has a port before
    // the pipe connects to it.
    PipeProbe probe{TCPPipe::connect("127.0.0.1", listener.port())};
    int peer = -1;
    Connected() {
        probe.start();
        peer = listener.accept();
        EXPECT_TRUE(probe.waitReady());
    }
    ~Connected() {
        if (peer >= 0) ::close(peer);
    }
    // Shutting down only the write side gives the pipe an orderly end of stream after the bytes
    // already written.
    void peerEnds() { ::shutdown(peer, SHUT_WR); }
};

TEST(TCPPipe, RecordLengthsAndStreamEnds) {
    using Reason = std::optional<std::string>;
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t messages;
        Reason reason;
    };
    // Record lengths must be from 1 to 1048576; a stream that ends on a record boundary closes
    // without a reason, and one that ends inside a header or a body closes with "short read" after
    // any whole records.
    std::vector<Case> cases{
        {"zero length", record(0), 0, "bad length"},
        {"one past the limit", record(1048577), 0, "bad length"},
        {"the limit, then an orderly end", record(1048576, std::string(1048576, 'x')), 1,
         std::nullopt},
        {"end inside a body", record(10, "abc"), 0, "short read"},
        {"end after one header byte", record(5, "hello") + std::string(1, '\0'), 1, "short read"},
        {"end after three header bytes", std::string(3, '\0'), 0, "short read"},
        {"two records in one segment", record(1, "a") + record(2, "bc"), 2, std::nullopt},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connected link;
        writeAll(link.peer, c.bytes);
        link.peerEnds();
        ASSERT_TRUE(link.probe.waitClosed());
        EXPECT_EQ(link.probe.messages.size(), c.messages);
        EXPECT_EQ(link.probe.closes, std::vector<Reason>{c.reason});
    }
}

TEST(TCPPipe, RecordSplitOverManySegmentsArrivesOnceWhole) {
    Connected link;
    int one = 1;
    // Disables Nagle's algorithm so the 700-byte pieces are sent as they are written instead of
    // being merged.
    setsockopt(link.peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string body(5000, 'q');
    auto bytes = record(5000, body);
    for (std::size_t i = 0; i < bytes.size(); i += 700)
        writeAll(link.peer, std::string_view(bytes).substr(i, 700));
    writeAll(link.peer, record(1, "z"));
    ASSERT_TRUE(link.probe.waitFor([&] { return link.probe.messages.size() == 2; }));
    EXPECT_EQ(link.probe.messages[0], body);
    EXPECT_EQ(link.probe.messages[1], "z");
}

TEST(TCPPipe, SendsOneRecordPerMessageWithCompletions) {
    Connected link;
    std::atomic<int> done = 0;
    // The sends run on the probe's queue; each becomes one record with a 4-byte header, 9 bytes
    // for "hello" and 70004 for the large one, and each completion runs once.
    link.probe.queue.post([&] {
        link.probe.pipe->send("hello", [&] { ++done; });
        link.probe.pipe->send(std::string(70000, 'w'), [&] { ++done; });
    });
    EXPECT_EQ(readExactly(link.peer, 9), record(5, "hello"));
    EXPECT_EQ(readExactly(link.peer, 70004), record(70000, std::string(70000, 'w')));
    EXPECT_TRUE(link.probe.waitFor([&] { return done == 2; }));
}

TEST(TCPPipe, CloseReportsOnceWithoutReason) {
    Connected link;
    // Closing twice must still give one close event, with no reason.
    link.probe.queue.post([&] {
        link.probe.pipe->close();
        link.probe.pipe->close();
    });
    ASSERT_TRUE(link.probe.waitClosed());
    EXPECT_EQ(readExactly(link.peer, 1), "") << "the peer sees the end";
    EXPECT_EQ(link.probe.closes, std::vector<std::optional<std::string>>{std::nullopt});
}

TEST(TCPPipe, RefusedConnectionEndsWithTheErrorText) {
    std::uint16_t port;
    {
        // The listener is destroyed at the end of this scope, so connecting to its port is
        // refused.
        test::LoopbackListener gone;
        port = gone.port();
    }
    PipeProbe probe(TCPPipe::connect("127.0.0.1", port));
    probe.start();
    ASSERT_TRUE(probe.waitClosed());
    EXPECT_EQ(probe.readies, 0);
    ASSERT_TRUE(probe.closes[0]);
    // The close reason carries the system's error text for the refused connect, and no Ready came
    // first.
    EXPECT_NE(probe.closes[0]->find("refused"), std::string::npos) << *probe.closes[0];
}

TEST(TCPPipe, CloseAbortsAPendingConnect) {
    // 192.0.2.1 (TEST-NET-1) never answers; the connect would wait for the system's limit.
    PipeProbe probe(TCPPipe::connect("192.0.2.1", 9));
    probe.start();
    // Closing while connect is still pending must end the pipe within the wait, with no reason and
    // no Ready.
    probe.queue.post([&] { probe.pipe->close(); });
    ASSERT_TRUE(probe.waitFor([&] { return !probe.closes.empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(probe.closes, std::vector<std::optional<std::string>>{std::nullopt});
    EXPECT_EQ(probe.readies, 0);
}

// The whole link over loopback: handshake, then an 8 MiB frame each way in sealed chunks.
TEST(TCPPipe, SecureChannelCarriesTheLargestFrameBothWays) {
    test::LoopbackListener listener;
    SerialQueue queue;
    auto macKey = NoiseIK::PrivateKey::generate();
    auto initiator = SecureChannel::make(TCPPipe::connect("127.0.0.1", listener.port()),
                                         NoiseIK::Role::initiator, NoiseIK::PrivateKey::generate(),
                                         macKey.publicKey(), queue, LinkFlavor::kovel);
    std::mutex m;
    std::condition_variable cv;
    std::vector<TermFrame> atMac, atPhone;
    int ready = 0, closed = 0;
    // Builds one side's event handler, which appends frames to the given vector and counts Ready
    // and Closed events under the mutex, since events arrive on the queue's thread.
    auto note = [&](std::vector<TermFrame>& frames) {
        return [&](SecureChannel::Event e) {
            std::lock_guard g(m);
            if (auto* f = std::get_if<TermFrame>(&e)) frames.push_back(std::move(*f));
            if (std::holds_alternative<SecureChannel::Ready>(e)) ++ready;
            if (std::holds_alternative<SecureChannel::Closed>(e)) ++closed;
            cv.notify_all();
        };
    };
    initiator->onEvent = note(atPhone);
    initiator->start(std::string("phone"));
    // Created after the initiator has started, so accept returns the initiator's connection.
    auto responder =
        SecureChannel::make(TCPPipe::adopt(listener.accept()), NoiseIK::Role::responder, macKey,
                            std::nullopt, queue, LinkFlavor::kovel);
    responder->onEvent = note(atMac);
    // Admits any initiator, so the handshake can finish.
    responder->authorize = [](std::string_view, std::string_view) { return std::string("mac"); };
    responder->start();
    auto wait = [&](auto pred) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(60), pred);
    };
    ASSERT_TRUE(wait([&] { return ready == 2 || closed > 0; }));
    ASSERT_EQ(ready, 2);

    // (8 << 20) - 7 payload bytes plus 7 bytes of framing make an encoded frame of exactly 8 MiB,
    // which at 60000 bytes per chunk is 140 sealed messages each way.
    std::string big((8u << 20) - 7, 'b');
    initiator->send(TermFrame::output("s", big));
    responder->send(TermFrame::input("s", big));
    ASSERT_TRUE(wait([&] { return (atMac.size() == 1 && atPhone.size() == 1) || closed > 0; }));
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(atMac[0], TermFrame::output("s", big));
    EXPECT_EQ(atPhone[0], TermFrame::input("s", big));

    // Closing the initiator ends its TCP stream, so the responder also reports Closed.
    initiator->close();
    ASSERT_TRUE(wait([&] { return closed == 2; }));
    std::mutex done;
    std::condition_variable drained;
    bool empty = false;
    // The handlers capture these locals by reference, so the test waits for a marker task to run,
    // which means every earlier task on the queue has run before the locals go away.
    queue.post([&] {
        std::lock_guard g(done);
        empty = true;
        drained.notify_all();
    });
    std::unique_lock lock(done);
    drained.wait_for(lock, std::chrono::seconds(10), [&] { return empty; });
}

} // namespace tcp_pipe_tests
