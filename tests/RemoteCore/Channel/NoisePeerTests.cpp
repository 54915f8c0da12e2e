// The secure channel against an independent Noise implementation (Debian's python3-dissononce),
// run as a second process on 127.0.0.1 with the TCP record format.

#include "BrennCore/Store/WorkQueues.h"
#include "RemoteCore/Channel/SecureChannel.h"
#include "RemoteCore/Channel/TCPPipe.h"
#include "Support/Hex.h"
#include "Support/LoopbackListener.h"

#include <arpa/inet.h>
#include <condition_variable>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn takes the environment explicitly; passing environ gives the child the test's own
// environment.
extern char** environ;

using namespace ulmar;

namespace noise_peer_tests {

const std::string python = "/usr/bin/python3";
// The script is found relative to the compile-time fixtures directory, so the test depends on that
// layout.
const std::string script = std::string(ULMAR_FIXTURES_DIR) + "/../RemoteCore/Channel/noise_peer.py";

/// The Python peer as a child process whose standard output the test reads line by line.
class Peer {
public:
    // Spawns the interpreter on the script with the given arguments and the child's stdout
    // redirected into a pipe whose read end this object keeps. A spawn failure is recorded in
    // spawned_ instead of aborting, so the test can assert with an explanatory message.
    explicit Peer(std::vector<std::string> arguments) {
        int out[2];
        // O_CLOEXEC keeps both pipe descriptors out of the child after exec; the dup2 copy on its
        // stdout does not carry the flag, so that is the only end the child keeps.
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // argv[0] is the interpreter and argv[1] the script, then the caller's arguments:
        // {"responder", "UlmarKovel/1"} runs python3 <script> responder UlmarKovel/1.
        arguments.insert(arguments.begin(), {python, script});
        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back(a.data());
        // data() hands out pointers into the strings in arguments, which live until after the
        // spawn; the vector must end with a null pointer.
        argv.push_back(nullptr);
        spawned_ = posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        fd_ = out[0];
    }
    // Kills and reaps a child that finish() never collected, so a failed assertion leaves neither
    // a running process nor a zombie behind.
    ~Peer() {
        if (spawned_ && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        ::close(fd_);
    }
    bool spawned() const { return spawned_; }

    /// The next line of output, or nothing at the end or after 30 s.
    std::optional<std::string> line() {
        for (;;) {
            // Complete lines already buffered are returned before any new read; a trailing
            // fragment without a newline is never returned.
            if (auto at = buffer_.find('\n'); at != std::string::npos) {
                std::string line = buffer_.substr(0, at);
                buffer_.erase(0, at + 1);
                return line;
            }
            pollfd p{fd_, POLLIN, 0};
            // poll gives 0 on the 30 s timeout and -1 on error; both end the wait, as does end of
            // file or a read error below.
            if (poll(&p, 1, 30000) <= 0) return std::nullopt;
            char chunk[512];
            auto n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    /// Its last line and exit status.
    std::pair<std::string, int> finish() {
        // Drains output to end of file and keeps only the last complete line.
        std::string last;
        while (auto l = line())
            last = *l;
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        // A killed child is reported as 128 plus the signal number, so SIGKILL (9) gives 137 and
        // any abnormal end counts as a nonzero status.
        return {last, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    bool spawned_ = false;
    bool reaped_ = false;
    std::string buffer_;
};

// Builds a control message that carries only an op name, for comparing against the frames each
// side sends.
TermMessage op(std::string name) {
    TermMessage message;
    message.op = std::move(name);
    return message;
}

/// Our side of the link: what it saw, and its frames sent once ready.
struct Ours {
    SerialQueue queue;
    std::shared_ptr<SecureChannel> channel;
    std::mutex m;
    std::condition_variable cv;
    std::optional<std::string> peerHello;
    std::vector<TermFrame> frames;
    // The outer optional says whether a close happened at all; the inner one is its reason, which
    // may be absent.
    std::optional<std::optional<std::string>> closed;

    void attach() {
        // The handler runs on the channel's queue and takes m for every update; an event that is
        // neither Ready nor a frame is taken to be Closed.
        channel->onEvent = [this](SecureChannel::Event e) {
            std::lock_guard g(m);
            if (auto* r = std::get_if<SecureChannel::Ready>(&e)) {
                peerHello = r->peerHello;
                // Sending from the Ready branch ensures our frames go out only after the handshake
                // has finished.
                channel->send(TermFrame::control(op("cpp.op")));
                channel->send(TermFrame::output("cpp", "from c++"));
            } else if (auto* f = std::get_if<TermFrame>(&e)) {
                frames.push_back(*f);
            } else {
                closed = std::get<SecureChannel::Closed>(e).reason;
            }
            cv.notify_all();
        };
    }
    bool waitFor(const std::function<bool()>& pred) {
        std::unique_lock lock(m);
        // Returns false if pred still fails after 30 s, which the tests turn into an assertion
        // failure instead of a hang.
        return cv.wait_for(lock, std::chrono::seconds(30), pred);
    }
    ~Ours() {
        std::promise<void> done;
        // The channel is released on its own queue and the destructor blocks until that has run,
        // so no handler can touch m, cv or the fields after they are destroyed.
        queue.post([&] {
            channel.reset();
            done.set_value();
        });
        done.get_future().wait();
    }
};

// The encoded hello serves both as our reply to the initiator's hello and as the payload we send
// when we initiate.
std::string helloFromUs() {
    RemoteHello hello;
    hello.name = "cpp";
    hello.macID = "0123abcd-efa";
    return hello.encoded();
}

TEST(NoisePeer, PythonInitiatorAgainstOurResponder) {
    for (std::string prologue : {"UlmarKovel/1", "UlmarBrenn/1"}) {
        SCOPED_TRACE(prologue);
        // Our channel always uses the kovel flavour, so the "UlmarBrenn/1" pass gives the two
        // sides different prologues and the handshake must fail.
        bool matching = prologue == "UlmarKovel/1";
        test::LoopbackListener listener(1);
        auto macKey = NoiseIK::PrivateKey::generate();
        // The initiator is given our port, its prologue and our static public key in hex, since in
        // the IK pattern the initiator knows the responder's key beforehand.
        Peer peer({"initiator", std::to_string(listener.port()), prologue,
                   test::toHex(macKey.publicKey().raw())});
        ASSERT_TRUE(peer.spawned()) << "python3-dissononce is part of scripts/install-deps";
        int fd = listener.accept(30000);
        ASSERT_GE(fd, 0) << "the peer did not connect";
        Ours ours;
        // Responder side: the argument that carries the peer's public key in the initiator test is
        // empty here.
        ours.channel = SecureChannel::make(TCPPipe::adopt(fd), NoiseIK::Role::responder, macKey,
                                           std::nullopt, ours.queue, LinkFlavor::kovel);
        std::string seenName;
        // Refuses (nullopt) when the initiator's payload is not a RemoteHello, and otherwise
        // records its name and returns our own hello.
        ours.channel->authorize = [&](std::string_view,
                                      std::string_view payload) -> std::optional<std::string> {
            auto hello = RemoteHello::decode(payload);
            if (!hello) return std::nullopt;
            seenName = hello->name;
            return helloFromUs();
        };
        ours.attach();
        ours.channel->start();
        if (matching) {
            // Waking on a close as well lets an early failure show up in the frame checks instead
            // of waiting out the 30 s.
            ASSERT_TRUE(ours.waitFor([&] { return ours.frames.size() == 2 || ours.closed; }));
            EXPECT_EQ(seenName, "python");
            EXPECT_EQ(ours.frames[0], TermFrame::control(op("py.initiator")));
            EXPECT_EQ(ours.frames[1], TermFrame::output("py", "from python initiator"));
            auto [last, status] = peer.finish();
            EXPECT_EQ(last, "ok");
            EXPECT_EQ(status, 0);
        } else {
            ASSERT_TRUE(ours.waitFor([&] { return ours.closed.has_value(); }));
            // With mismatched prologues our side closes with the reason "decrypt" and Ready never
            // fires, so no peer hello is recorded.
            EXPECT_EQ(*ours.closed, std::optional<std::string>("decrypt"));
            EXPECT_FALSE(ours.peerHello);
            auto [last, status] = peer.finish();
            EXPECT_NE(status, 0) << last;
        }
    }
}

TEST(NoisePeer, OurInitiatorAgainstPythonResponder) {
    for (std::string prologue : {"UlmarKovel/1", "UlmarBrenn/1"}) {
        SCOPED_TRACE(prologue);
        bool matching = prologue == "UlmarKovel/1";
        // In responder mode the script first prints a "port N" line and a "key HEX" line, then
        // waits for our connection.
        Peer peer({"responder", prologue});
        ASSERT_TRUE(peer.spawned()) << "python3-dissononce is part of scripts/install-deps";
        auto portLine = peer.line();
        auto keyLine = peer.line();
        // On unexpected start-up output, finish() supplies the script's last line for the failure
        // message.
        ASSERT_TRUE(portLine && keyLine && portLine->rfind("port ", 0) == 0 &&
                    keyLine->rfind("key ", 0) == 0)
            << portLine.value_or("(nothing)") << " " << peer.finish().first;
        // substr(5) drops "port " and substr(4) below drops "key ".
        auto port = static_cast<std::uint16_t>(std::stoi(portLine->substr(5)));
        auto key = NoiseIK::PublicKey::fromRaw(test::fromHex(keyLine->substr(4)));
        Ours ours;
        ours.channel = SecureChannel::make(
            TCPPipe::connect("127.0.0.1", port), NoiseIK::Role::initiator,
            NoiseIK::PrivateKey::generate(), key, ours.queue, LinkFlavor::kovel);
        ours.attach();
        // As initiator our hello is handed to start(), to travel with the handshake.
        ours.channel->start(helloFromUs());
        if (matching) {
            ASSERT_TRUE(ours.waitFor([&] { return ours.frames.size() == 2 || ours.closed; }));
            ASSERT_TRUE(ours.peerHello);
            EXPECT_EQ(RemoteHello::decode(*ours.peerHello)->name, "python");
            EXPECT_EQ(ours.frames[0], TermFrame::control(op("py.responder")));
            EXPECT_EQ(ours.frames[1], TermFrame::output("py", "from python responder"));
            auto [last, status] = peer.finish();
            EXPECT_EQ(last, "ok");
            EXPECT_EQ(status, 0);
        } else {
            // Here the peer's exit is awaited before our channel is required to report a close.
            auto [last, status] = peer.finish();
            EXPECT_NE(status, 0) << last;
            ASSERT_TRUE(ours.waitFor([&] { return ours.closed.has_value(); }));
            EXPECT_FALSE(ours.peerHello);
        }
    }
}

} // namespace noise_peer_tests
