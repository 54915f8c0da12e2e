// Prints what the secure channel's layers see on this machine: the name it shows to paired
// devices, the identity folders with their files' modes, and one loopback handshake over TCP
// and one over WebSocket with the close reasons each side reported.
//
//   build/<preset>/tools/link-check

#include "BrennCore/Store/WorkQueues.h"
#include "Platform/HostName.h"
#include "RemoteCore/Channel/RemoteIdentity.h"
#include "RemoteCore/Channel/SecureChannel.h"
#include "RemoteCore/Channel/TCPPipe.h"
#include "RemoteCore/Channel/WebSocketPipe.h"

#include <arpa/inet.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace ulmar;
namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

// Reports what the secure channel sees on this machine: host names, the two identity folders'
// modes and files, a first use of an identity store in a scratch folder under /tmp, then two
// loopback handshakes. Both handshakes use a freshly generated responder key whose public half the
// initiator is given up front. The TCP check runs a SecureChannel at each end of one socket, while
// the WebSocket check pairs a channel with a NoiseIK responder driven by hand on a Beast server
// thread. Watch gathers each channel's events under a mutex and every wait on it is bounded to 20
// seconds, so a stalled handshake prints failed instead of hanging; each check ends by draining
// its queue.
std::string reasonText(const std::optional<std::string>& reason) {
    return reason ? "\"" + *reason + "\"" : "none";
}

// Prints the folder's permission bits, then each entry's bits and size, sorted by path so the
// output order is stable. lstat shows a symlink's own mode, not its target's. The error code keeps
// the iterator from throwing, so a folder that can't be read lists no files.
void listFolder(const fs::path& folder) {
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0) {
        std::printf("  %s: absent\n", folder.c_str());
        return;
    }
    // Masks to the low twelve bits, setuid, setgid, sticky and rwx, printed in octal such as 0700.
    std::printf("  %s: %04o\n", folder.c_str(), st.st_mode & 07777);
    std::error_code error;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder, error))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        struct stat fileStat {};
        // A failed lstat leaves fileStat zeroed, so that entry prints as 0000 with 0 bytes.
        lstat(file.c_str(), &fileStat);
        std::printf("    %-22s %04o %6lld bytes\n", file.filename().c_str(), fileStat.st_mode & 07777,
                    static_cast<long long>(fileStat.st_size));
    }
}

/// Collects one channel's events for the checks below.
struct Watch {
    std::mutex m;
    std::condition_variable cv;
    std::optional<std::string> hello;
    std::vector<TermFrame> frames;
    // The outer optional says whether a Closed event arrived; the inner one is the reason it
    // carried, which may itself be none.
    std::optional<std::optional<std::string>> closed;
    // The callback records Ready's peer hello, every TermFrame and the Closed reason, then wakes
    // all waiters. It captures this, so the Watch must outlive the last event the channel
    // delivers.
    std::function<void(SecureChannel::Event)> handler() {
        return [this](SecureChannel::Event e) {
            std::lock_guard g(m);
            if (auto* r = std::get_if<SecureChannel::Ready>(&e)) hello = r->peerHello;
            if (auto* f = std::get_if<TermFrame>(&e)) frames.push_back(*f);
            if (auto* c = std::get_if<SecureChannel::Closed>(&e)) closed = c->reason;
            cv.notify_all();
        };
    }
    // Returns pred's value when the wait ends, so false means 20 seconds passed without the
    // condition.
    bool wait(const std::function<bool()>& pred) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(20), pred);
    }
};

TermMessage op(std::string name) {
    TermMessage message;
    message.op = std::move(name);
    return message;
}

std::string hello(const std::string& name) {
    RemoteHello h;
    h.name = name;
    return h.encoded();
}

// Resets the channel pointers inside a task posted to the queue and blocks until it has run, so
// the channels are released from the queue and before the Watches their handlers point to are
// destroyed; waiting also keeps the by-reference captures alive.
void drain(SerialQueue& queue, std::vector<std::shared_ptr<SecureChannel>*> channels) {
    std::promise<void> done;
    queue.post([&] {
        for (auto* c : channels)
            c->reset();
        done.set_value();
    });
    done.get_future().wait();
}

void tcpHandshake() {
    // The zeroed address has port 0, so bind picks a free loopback port, which getsockname then
    // writes back into address.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        std::printf("TCP: no loopback listener\n");
        return;
    }
    SerialQueue queue;
    auto mac = NoiseIK::PrivateKey::generate();
    Watch phoneSide, macSide;
    // The initiator connects before accept4 is called; the backlog of 1 holds that connection
    // until it is accepted.
    auto initiator = SecureChannel::make(TCPPipe::connect("127.0.0.1", ntohs(address.sin_port)),
                                         NoiseIK::Role::initiator, NoiseIK::PrivateKey::generate(),
                                         mac.publicKey(), queue, LinkFlavor::kovel);
    initiator->onEvent = phoneSide.handler();
    initiator->start(hello("link-check phone"));
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    auto responder = SecureChannel::make(TCPPipe::adopt(fd), NoiseIK::Role::responder, mac,
                                         std::nullopt, queue, LinkFlavor::kovel);
    responder->onEvent = macSide.handler();
    // Ignores both arguments and always returns a hello, so any initiator is admitted and is sent
    // this hello.
    responder->authorize = [](std::string_view, std::string_view) {
        return std::optional<std::string>(hello("link-check mac"));
    };
    responder->start();
    // True only if the hello arrived within the wait; a Closed event or a timeout leaves it false.
    bool open = phoneSide.wait([&] { return phoneSide.hello || phoneSide.closed; }) && phoneSide.hello;
    std::printf("TCP 127.0.0.1:%u: handshake %s\n", ntohs(address.sin_port), open ? "done" : "failed");
    if (open) {
        initiator->send(TermFrame::control(op("link.check")));
        // The wait's result isn't checked; the printed frame count shows whether the control frame
        // arrived.
        macSide.wait([&] { return !macSide.frames.empty() || macSide.closed; });
        std::printf("  the Mac side got %zu frame(s); hello from the phone: %s\n", macSide.frames.size(),
                    macSide.hello ? macSide.hello->c_str() : "none");
        // Only the phone side closes, so the Mac's reported reason shows what the far end sees.
        initiator->close();
    }
    // These waits also run after a failed handshake, each bounded to 20 seconds.
    phoneSide.wait([&] { return phoneSide.closed.has_value(); });
    macSide.wait([&] { return macSide.closed.has_value(); });
    std::printf("  close reasons: phone (closed it) %s, Mac %s\n",
                phoneSide.closed ? reasonText(*phoneSide.closed).c_str() : "(no report)",
                macSide.closed ? reasonText(*macSide.closed).c_str() : "(no report)");
    drain(queue, {&initiator, &responder});
}

// The server thread plays the responder by hand: accept the WebSocket upgrade, read the first
// Noise message, answer with the second carrying the relay-side hello, decrypt one frame, send
// back one encrypted output frame, then read until the peer closes. The close code, or any
// exception text, is handed back through the promise.
void webSocketHandshake() {
    asio::io_context context;
    // Port 0 lets the system choose; the acceptor is already listening when constructed, before
    // the server thread or the initiator start.
    asio::ip::tcp::acceptor acceptor(context, {asio::ip::make_address("127.0.0.1"), 0});
    auto mac = NoiseIK::PrivateKey::generate();
    std::promise<std::string> serverSaw;
    std::thread server([&] {
        std::string report;
        try {
            websocket::stream<beast::tcp_stream> ws(acceptor.accept());
            ws.accept();
            // Binary frames, since Noise messages are raw bytes.
            ws.binary(true);
            beast::flat_buffer buffer;
            ws.read(buffer);
            NoiseIK responder(NoiseIK::Role::responder, mac, std::nullopt, LinkFlavor::kovel.prologue);
            responder.readFirstMessage(beast::buffers_to_string(buffer.data()));
            // Each message is consumed from the buffer so the next read doesn't append to it.
            buffer.consume(buffer.size());
            auto [second, transport] = responder.writeSecondMessage(hello("link-check relay side"));
            ws.write(asio::buffer(second));
            ws.read(buffer);
            transport.decrypt(beast::buffers_to_string(buffer.data()));
            buffer.consume(buffer.size());
            // This single reply is the frame the phone side waits for below.
            ws.write(asio::buffer(transport.encrypt(TermFrame::output("s", "pong").encoded())));
            beast::error_code error;
            // Read with an error code instead of an exception, so a close from the phone ends as
            // websocket::error::closed and the close code it sent can be reported.
            ws.read(buffer, error);
            report = "close code " + std::to_string(ws.reason().code) +
                     (error == websocket::error::closed ? " (a WebSocket close)" : " (" + error.message() + ")");
        } catch (const std::exception& error) {
            report = std::string("failed: ") + error.what();
        }
        serverSaw.set_value(report);
    });
    auto port = acceptor.local_endpoint().port();
    auto url = *platform::WebURL::parseAddress("ws://127.0.0.1:" + std::to_string(port) + "/check");
    SerialQueue queue;
    Watch phoneSide;
    auto initiator = SecureChannel::make(WebSocketPipe::make(url), NoiseIK::Role::initiator,
                                         NoiseIK::PrivateKey::generate(), mac.publicKey(), queue,
                                         LinkFlavor::kovel);
    initiator->onEvent = phoneSide.handler();
    initiator->start(hello("link-check phone"));
    bool open = phoneSide.wait([&] { return phoneSide.hello || phoneSide.closed; }) && phoneSide.hello;
    std::printf("WebSocket ws://127.0.0.1:%u/check: handshake %s\n", port, open ? "done" : "failed");
    if (open) {
        initiator->send(TermFrame::control(op("link.check")));
        phoneSide.wait([&] { return !phoneSide.frames.empty() || phoneSide.closed; });
        std::printf("  the phone side got %zu frame(s); hello from the other side: %s\n",
                    phoneSide.frames.size(), phoneSide.hello->c_str());
        initiator->close();
    }
    phoneSide.wait([&] { return phoneSide.closed.has_value(); });
    auto saw = serverSaw.get_future();
    // If the server hasn't reported within 20 seconds, the acceptor is closed before the join
    // below.
    if (saw.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        acceptor.close();
    }
    std::printf("  close reasons: phone (closed it) %s; the server saw %s\n",
                phoneSide.closed ? reasonText(*phoneSide.closed).c_str() : "(no report)",
                saw.valid() ? saw.get().c_str() : "nothing");
    // Joined before the queue is drained and before the locals the thread captures by reference go
    // out of scope.
    server.join();
    drain(queue, {&initiator});
}

} // namespace

int main() {
    const auto& names = platform::HostNames::system();
    std::printf("host name shown to devices: \"%s\" (hostnamed's pretty name: %s; gethostname: %s)\n",
                platform::localizedHostName(names).c_str(),
                names.prettyHostname() ? ("\"" + *names.prettyHostname() + "\"").c_str() : "none",
                names.hostname() ? ("\"" + *names.hostname() + "\"").c_str() : "none");

    std::printf("identity folders:\n");
    listFolder(RemoteIdentity::defaultFolder());
    listFolder(RemoteIdentity::panelFolder());

    // A scratch store shows what a first use writes, without touching the real folders.
    char pattern[] = "/tmp/link-check-XXXXXX";
    // mkdtemp fills in the X's in place, so pattern becomes the created folder's path; if it
    // fails, the scratch section is skipped.
    if (mkdtemp(pattern)) {
        fs::path scratch = fs::path(pattern) / "link";
        RemoteIdentity store(scratch, Clock::system(), names);
        store.identityKey();
        store.viewerKey();
        store.macID();
        store.relayToken();
        store.setEnabled(true);
        auto pairing = store.startPairing();
        // Pairing runs only when startPairing gives a code; the admitted device key is generated
        // here and used once.
        if (pairing) {
            RemoteHello device;
            device.name = "link-check phone";
            device.pairingCode = pairing->code;
            store.admit(NoiseIK::PrivateKey::generate().publicKey().raw(), device);
        }
        store.setScreenAllowed("x", false);
        std::printf("a first use in a scratch folder:\n");
        listFolder(scratch);
        // Removes the whole scratch folder, not only its link subfolder.
        fs::remove_all(pattern);
    }

    tcpHandshake();
    webSocketHandshake();
    return 0;
}
