/*
 * Tests SecureChannel, which runs a NoiseIK handshake over a message pipe and then carries sealed
 * TermFrames both ways, and also tests RemoteHello's JSON coding. Link joins an initiator and a
 * responder, each a Side that records its channel's events, over two FakePipes that share one
 * ManualExecutor. pump copies each message one pipe sent into the other pipe and completes it, and
 * it repeats until the queue is idle and nothing moves. Most tests call open first, because open
 * starts both channels, readies both pipes and pumps the handshake through. Some tests reach a
 * channel's transport through SecureChannelTestAccess so they can seal or corrupt messages
 * directly.
 */
#include "RemoteCore/Channel/SecureChannel.h"
#include "RemoteCore/Channel/FakePipe.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ulmar;

namespace secure_channel_tests {

// Builds a control message with only the op set, so equality checks compare that op against
// defaults everywhere else.
TermMessage opMessage(std::string op) {
    TermMessage message;
    message.op = std::move(op);
    return message;
}

using test::FakePipe;
using Key = NoiseIK::PrivateKey;

// One end of the link: the pipe, the channel over it, and every event the channel emitted, in
// order; the helpers below filter those events by kind.
struct Side {
    std::shared_ptr<FakePipe> pipe = std::make_shared<FakePipe>();
    std::shared_ptr<SecureChannel> channel;
    std::vector<SecureChannel::Event> events;
    std::size_t forwarded = 0; ///< messages of `pipe->sent` already handed to the other side

    // Reasons of all Closed events in order, so a test can check that exactly one close happened
    // and which reason it had.
    std::vector<std::optional<std::string>> closes() const {
        std::vector<std::optional<std::string>> out;
        for (const auto& e : events)
            if (auto* c = std::get_if<SecureChannel::Closed>(&e)) out.push_back(c->reason);
        return out;
    }
    std::vector<TermFrame> frames() const {
        std::vector<TermFrame> out;
        for (const auto& e : events)
            if (auto* f = std::get_if<TermFrame>(&e)) out.push_back(*f);
        return out;
    }
    // Returns the first Ready event, or null while this side has not finished the handshake.
    const SecureChannel::Ready* ready() const {
        for (const auto& e : events)
            if (auto* r = std::get_if<SecureChannel::Ready>(&e)) return r;
        return nullptr;
    }
};

/// An initiator and a responder over two fake pipes on one manual queue.
struct Link {
    ManualExecutor queue;
    // Both keys come from fixed 32-byte raw strings so every run is the same; the initiator is
    // given the responder's public key up front, while the responder learns the initiator's key
    // during the handshake.
    Key macKey = Key::fromRaw(std::string(32, 'm'));
    Key phoneKey = Key::fromRaw(std::string(32, 'p'));
    Side initiator, responder;
    // Returned by the responder's authorize: nullopt refuses the initiator, and a string becomes
    // the hello the initiator sees in its Ready.
    std::optional<std::string> reply = std::string("mac hello");
    // Record the arguments authorize was last called with.
    std::string seenKey, seenPayload;

    // responderFlavor lets a test put the responder on a different LinkFlavor than the initiator,
    // and macPublic lets the initiator expect a key other than the responder's real one; both
    // paths are used to make the handshake fail.
    explicit Link(const LinkFlavor& responderFlavor = LinkFlavor::kovel,
                  std::optional<NoiseIK::PublicKey> macPublic = std::nullopt) {
        initiator.channel = SecureChannel::make(initiator.pipe, NoiseIK::Role::initiator, phoneKey,
                                                macPublic ? *macPublic : macKey.publicKey(), queue,
                                                LinkFlavor::kovel);
        responder.channel = SecureChannel::make(responder.pipe, NoiseIK::Role::responder, macKey,
                                                std::nullopt, queue, responderFlavor);
        for (Side* side : {&initiator, &responder})
            side->channel->onEvent = [side](SecureChannel::Event e) {
                side->events.push_back(std::move(e));
            };
        responder.channel->authorize = [this](std::string_view key, std::string_view payload) {
            seenKey = key;
            seenPayload = payload;
            return reply;
        };
    }

    /// Starts both sides and moves messages across until nothing moves, completing every send.
    void open() {
        // Only the initiator passes a hello here; the responder's hello comes from authorize.
        initiator.channel->start(std::string("phone hello"));
        responder.channel->start();
        initiator.pipe->becomeReady();
        responder.pipe->becomeReady();
        pump();
    }
    // Each round drains the queue, then forwards every unforwarded send in both directions in
    // order and completes it; the loop ends only when a round moved nothing and no work is
    // pending, because a delivery or completion can post more work.
    void pump() {
        for (;;) {
            queue.runUntilIdle();
            bool moved = false;
            for (auto [from, to] : {std::pair{&initiator, &responder}, std::pair{&responder, &initiator}}) {
                while (from->forwarded < from->pipe->sent.size()) {
                    to->pipe->deliver(from->pipe->sent[from->forwarded].bytes);
                    from->pipe->complete(from->forwarded++);
                    moved = true;
                }
            }
            if (!moved && queue.pending() == 0) return;
        }
    }
    // Dereferences without a check; tests call it only after open, once the handshake has produced
    // a transport.
    NoiseIK::Transport& transportOf(Side& side) {
        return *SecureChannelTestAccess::transport(*side.channel);
    }
};

// encodedSize must be at least 7; for example, frameOfSize(60000) has a payload of 59993 bytes and
// encodes to exactly 60000 bytes.
TermFrame frameOfSize(std::size_t encodedSize) {
    // 4 length bytes, type, name length, one-letter name: 7 bytes of framing.
    return TermFrame::output("s", std::string(encodedSize - 7, 'x'));
}


TEST(SecureChannel, HandshakeAdmitsAndCarriesFramesBothWays) {
    Link link;
    link.open();
    ASSERT_TRUE(link.responder.ready());
    ASSERT_TRUE(link.initiator.ready());
    EXPECT_EQ(link.responder.ready()->peerHello, "phone hello") << "the initiator's payload";
    EXPECT_EQ(link.initiator.ready()->peerHello, "mac hello");
    // authorize receives the initiator's static public key in raw form, which is the same value
    // the responder later reports as peerStaticKey.
    EXPECT_EQ(link.seenKey, link.phoneKey.publicKey().raw());
    EXPECT_EQ(link.seenPayload, "phone hello");
    EXPECT_EQ(link.responder.channel->peerStaticKey(), link.phoneKey.publicKey().raw());
    EXPECT_EQ(link.initiator.channel->peerStaticKey(), link.macKey.publicKey().raw());

    link.initiator.channel->send(TermFrame::control(opMessage("brenn.ai")));
    link.responder.channel->send(TermFrame::output("s", "bytes"));
    link.pump();
    EXPECT_EQ(link.responder.frames(), std::vector{TermFrame::control(opMessage("brenn.ai"))});
    EXPECT_EQ(link.initiator.frames(), std::vector{TermFrame::output("s", "bytes")});
    EXPECT_TRUE(link.initiator.closes().empty());
}

TEST(SecureChannel, RefusedInitiatorGetsNoSecondMessage) {
    Link link;
    // With authorize refusing, the responder closes with "not paired" before it writes handshake
    // message 2, so the initiator never gets a reply and neither side becomes Ready.
    link.reply = std::nullopt;
    link.open();
    EXPECT_EQ(link.responder.closes(), std::vector<std::optional<std::string>>{"not paired"});
    EXPECT_TRUE(link.responder.pipe->sent.empty());
    EXPECT_EQ(link.responder.pipe->closeCalls, 1);
    EXPECT_FALSE(link.responder.ready());
    EXPECT_FALSE(link.initiator.ready());
}

TEST(SecureChannel, ChunkBoundaries) {
    // Each sealed pipe message carries at most 60000 bytes of encoded frame, so 60000 fits in one
    // chunk, 60001 needs two and 120001 needs three.
    for (auto [size, chunks] : {std::pair<std::size_t, std::size_t>{60000, 1}, {60001, 2}, {120001, 3}}) {
        Link link;
        link.open();
        auto before = link.initiator.pipe->sent.size();
        link.initiator.channel->send(frameOfSize(size));
        // Runs the queue without pumping, so the chunks stay in sent, undelivered and uncompleted,
        // and the test can count them.
        link.queue.runUntilIdle();
        ASSERT_EQ(link.initiator.pipe->sent.size() - before, chunks) << size;
        EXPECT_EQ(link.initiator.pipe->sent[before].bytes.size(), std::min<std::size_t>(size, 60000) + 16);
        // (size - 1) % 60000 + 1 is the last chunk's share, from 1 to 60000, and 16 bytes are
        // added per sealed message; for example, 120001 gives 1 + 16 = 17 bytes and 60000 gives
        // 60016.
        EXPECT_EQ(link.initiator.pipe->sent.back().bytes.size(), (size - 1) % 60000 + 1 + 16);
        link.pump();
        EXPECT_EQ(link.responder.frames(), std::vector{frameOfSize(size)});
    }
}

TEST(SecureChannel, CompletionRunsOnceAfterTheLastChunkInAnyOrder) {
    Link link;
    link.open();
    auto before = link.initiator.pipe->sent.size();
    int completions = 0;
    // 150000 bytes split into chunks of 60000, 60000 and 30000, each of which the test completes
    // by hand below.
    link.initiator.channel->send(frameOfSize(150000), [&] { ++completions; });
    link.queue.runUntilIdle();
    ASSERT_EQ(link.initiator.pipe->sent.size(), before + 3);
    // Completing the chunks out of order shows that the callback waits for all three, whatever the
    // order, and fires once.
    link.initiator.pipe->complete(before + 2);
    link.initiator.pipe->complete(before);
    EXPECT_EQ(completions, 0);
    link.initiator.pipe->complete(before + 1);
    EXPECT_EQ(completions, 1);
}

TEST(SecureChannel, SendsBeforeOpenOrAfterCloseOnlyComplete) {
    Link link;
    int completions = 0;
    // The handshake has not run yet, so this send is dropped, but its completion still runs from
    // the queue.
    link.initiator.channel->send(TermFrame::output("s", "early"), [&] { ++completions; });
    link.queue.runUntilIdle();
    EXPECT_EQ(completions, 1);
    link.open();
    EXPECT_TRUE(link.responder.frames().empty()) << "not delivered later";

    link.initiator.channel->close();
    auto sent = link.initiator.pipe->sent.size();
    link.initiator.channel->send(TermFrame::output("s", "late"), [&] { ++completions; });
    link.queue.runUntilIdle();
    EXPECT_EQ(completions, 2);
    // After close, a send writes nothing to the pipe and still completes.
    EXPECT_EQ(link.initiator.pipe->sent.size(), sent);
}

TEST(SecureChannel, ReaderSplitsAndJoinsAcrossPipeMessages) {
    Link link;
    link.open();
    // Encrypting with the initiator's own transport makes messages the responder can open,
    // bypassing the channel's chunking so the test controls where frame boundaries fall.
    auto& send = link.transportOf(link.initiator);
    auto a = TermFrame::output("s", "a"), b = TermFrame::input("t", "b");
    link.responder.pipe->deliver(send.encrypt(a.encoded() + b.encoded()));
    link.queue.runUntilIdle();
    EXPECT_EQ(link.responder.frames(), (std::vector{a, b}));

    auto big = frameOfSize(30).encoded();
    link.responder.pipe->deliver(send.encrypt(big.substr(0, 10)));
    link.responder.pipe->deliver(send.encrypt(big.substr(10, 10)));
    link.queue.runUntilIdle();
    // Still the two frames a and b from before; the first 20 bytes of big do not yet form a frame.
    EXPECT_EQ(link.responder.frames().size(), 2u);
    link.responder.pipe->deliver(send.encrypt(big.substr(20)));
    link.queue.runUntilIdle();
    ASSERT_EQ(link.responder.frames().size(), 3u);
    EXPECT_EQ(link.responder.frames()[2], frameOfSize(30));
}

// Every way a link ends, each with the one `closed` event and its reason.
TEST(SecureChannel, CloseReasons) {
    using Reason = std::optional<std::string>;
    // side is a pointer to member that picks which end of the link the case checks.
    struct Case {
        const char* name;
        std::function<void(Link&)> run;
        Side Link::*side;
        Reason reason;
    };
    std::vector<Case> cases{
        {"bad frame after a good one",
         [](Link& l) {
             auto good = TermFrame::output("s", "a").encoded();
             // A good frame followed by a zero length header, which the reader refuses; the whole
             // message is refused, so the good frame is not emitted either.
             l.responder.pipe->deliver(l.transportOf(l.initiator).encrypt(good + std::string(4, '\0')));
         },
         &Link::responder, "bad frame"},
        {"message that does not open",
         [](Link& l) { l.responder.pipe->deliver(std::string(40, 'x')); }, &Link::responder, "decrypt"},
        {"second handshake message once open",
         [](Link& l) { l.initiator.pipe->deliver(l.responder.pipe->sent.at(0).bytes); },
         &Link::initiator, "decrypt"},
        {"sealing fails at the last counter",
         [](Link& l) {
             // With the send counter at its largest value the next seal fails, and the channel
             // closes with the error's name after "encrypt: ".
             l.transportOf(l.initiator).send.n = std::numeric_limits<std::uint64_t>::max();
             l.initiator.channel->send(TermFrame::output("s", "x"));
         },
         &Link::initiator, "encrypt: wrongState"},
        {"pipe ends with a reason", [](Link& l) { l.initiator.pipe->end("Mac offline"); },
         &Link::initiator, "Mac offline"},
        {"pipe ends twice", [](Link& l) { l.initiator.pipe->end(std::nullopt); l.initiator.pipe->end("later"); },
         &Link::initiator, std::nullopt},
        {"close twice",
         [](Link& l) {
             // A second close adds no event and no second pipe close.
             l.initiator.channel->close();
             l.initiator.channel->close();
         },
         &Link::initiator, std::nullopt},
        {"close, then the pipe's own end",
         [](Link& l) {
             // Once the channel has closed itself, the pipe's later end and its reason are
             // ignored.
             l.initiator.channel->close();
             l.initiator.pipe->end("gone");
         },
         &Link::initiator, std::nullopt},
        {"pipe end, then close",
         [](Link& l) {
             // The pipe's end comes first, so its reason is kept and the later close adds nothing.
             l.initiator.pipe->end("reset");
             l.initiator.channel->close();
         },
         &Link::initiator, "reset"},
    };
    // Each case runs on a freshly opened link and must produce exactly one Closed event with the
    // expected reason and exactly one close call on the pipe.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Link link;
        link.open();
        c.run(link);
        link.queue.runUntilIdle();
        Side& side = link.*(c.side);
        EXPECT_EQ(side.closes(), std::vector<Reason>{c.reason});
        EXPECT_EQ(side.pipe->closeCalls, 1);
        if (c.reason == "bad frame") {
            EXPECT_TRUE(side.frames().empty()) << "the good frame is held back";
        }
    }
}

TEST(SecureChannel, HandshakeFailures) {
    {
        // The initiator cannot write message 1 for an all-zero Mac key.
        Link link(LinkFlavor::kovel, NoiseIK::PublicKey::fromRaw(std::string(32, '\0')));
        link.open();
        auto closes = link.initiator.closes();
        ASSERT_EQ(closes.size(), 1u);
        // rfind with position 0 checks that the reason starts with the prefix, whatever detail
        // follows it.
        EXPECT_EQ(closes[0]->rfind("handshake: X25519", 0), 0u) << *closes[0];
    }
    {
        Link link(LinkFlavor::brenn); // another prologue on the responder
        link.open();
        // The initiator's first message does not open on a responder with another flavor.
        EXPECT_EQ(link.responder.closes(), std::vector<std::optional<std::string>>{"decrypt"});
    }
    {
        Link link;
        // Only the responder is started, and it is fed filler bytes that are not a handshake
        // message, so it closes with badMessage.
        link.responder.channel->start();
        link.responder.pipe->deliver(std::string(95, 'x'));
        link.queue.runUntilIdle();
        EXPECT_EQ(link.responder.closes(), std::vector<std::optional<std::string>>{"badMessage"});
    }
}

TEST(SecureChannel, AChannelTheOwnerLetGoOfDoesNothing) {
    Link link;
    link.open();
    std::weak_ptr<SecureChannel> weak = link.initiator.channel;
    link.initiator.channel.reset();
    EXPECT_TRUE(weak.expired()) << "the pipe's callbacks hold the channel weakly";
    // Pipe events after the channel is gone must reach nothing, so the side records no event.
    link.initiator.pipe->deliver("x");
    link.initiator.pipe->end("gone");
    link.queue.runUntilIdle();
    EXPECT_TRUE(link.initiator.closes().empty());
}

TEST(RemoteHello, Coding) {
    // decode needs name and version and ignores unknown keys.
    auto hello = RemoteHello::decode(R"({"name":"Phone","version":1,"extra":true})");
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->name, "Phone");
    EXPECT_FALSE(hello->macID || hello->pairingCode || hello->error);
    EXPECT_FALSE(RemoteHello::decode(R"({"name":"Phone"})"));
    // A present optional field of the wrong type is refused, while null for the same field reads
    // as absent.
    EXPECT_FALSE(RemoteHello::decode(R"({"name":"Phone","version":1,"macID":3})"));
    EXPECT_TRUE(RemoteHello::decode(R"({"name":"Phone","version":1,"macID":null})"));
    // A value nested 100 deep inside an unknown key is still refused.
    EXPECT_FALSE(RemoteHello::decode(R"({"name":"P","version":1,"x":)" + std::string(100, '[') +
                                     std::string(100, ']') + "}"));

    // Compares parsed JSON rather than text, so key order and spacing do not matter; absent
    // optional fields are not written.
    auto json = nlohmann::json::parse([] {
        RemoteHello hello;
        hello.name = "Mac";
        return hello.encoded();
    }());
    EXPECT_EQ(json, nlohmann::json::parse(R"({"name":"Mac","version":1})"));
}

} // namespace secure_channel_tests
