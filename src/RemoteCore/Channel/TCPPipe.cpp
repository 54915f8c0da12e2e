/*
 * Carries whole length-prefixed messages over TCP, doing all socket work on one process-wide
 * Boost.Asio context run by a detached thread. A TCPPipe is a handle to a shared State touched
 * only on that thread; results reach the owner through `toOwner`, which posts to the owner's
 * Executor and drops the work once the TCPPipe no longer exists. `start` connects, or uses an
 * adopted socket, reports ready and only then starts reading. The next header is read only after
 * the owner's queue has taken the previous message. Writes wait in a deque and go out one at a
 * time, and `finish` with `ended` reports the end at most once.
 */
#include "RemoteCore/Channel/TCPPipe.h"

#include "RemoteCore/Channel/NetworkContext.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <array>
#include <deque>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>

namespace ulmar {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

asio::io_context& networkContext() {
    // Never destroyed: links may still finish while the process exits.
    struct Network {
        // A concurrency hint of 1 matches the single thread that runs the context.
        asio::io_context context{1};
        // Keeps the thread running while no link has work.
        asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
    };
    // A function-local static is initialized once even with concurrent callers, so exactly one
    // network thread is started, on first use.
    static Network* network = [] {
        auto* made = new Network;
        std::thread([made] { made->context.run(); }).detach();
        return made;
    }();
    return network->context;
}

struct TCPPipe::State {
    // Both are bound to the shared context, so their completion handlers run on the network
    // thread.
    tcp::socket socket{networkContext()};
    tcp::resolver resolver{networkContext()};
    std::string host;
    std::uint16_t port = 0;
    // True only for `connect`; an adopted socket must already be open when `start` runs.
    bool connectFirst = false;

    // Weak, so the State never keeps its TCPPipe alive; `toOwner` uses it to tell whether the pipe
    // still exists.
    std::weak_ptr<TCPPipe> owner;
    Executor* queue = nullptr;
    Ready ready;
    Message message;
    Closed closed;

    // Network thread only.
    std::array<unsigned char, 4> header{};
    std::string body;
    struct Pending {
        std::string bytes;
        std::function<void()> completion;
    };
    std::deque<Pending> writes;
    bool ended = false; ///< the end was reported (or the pipe closed): report nothing more

    /// Runs `work` on the owner's queue while the pipe still exists.
    void toOwner(std::function<void()> work) {
        // A pipe that is gone posts nothing: its owner's queue may be gone with it.
        auto alive = owner.lock();
        // `queue` is null until `start`, so nothing is reported for a pipe that was never started.
        if (!queue || !alive) return;
        queue->post([owner = owner, work = std::move(work)] {
            // The owner is checked again when the work runs, because the pipe may be destroyed
            // between posting and running.
            if (owner.lock()) work();
        });
    }

    void finish(std::optional<std::string> reason) {
        if (ended) return;
        ended = true;
        // `ended` is set before posting, so a read error, a write error and `close` racing to
        // report an end produce one `Closed`.
        toOwner([closed = closed, reason = std::move(reason)] { closed(reason); });
    }

    void becameReady(const std::shared_ptr<State>& self) {
        toOwner([self] {
            if (self->ready) self->ready();
            // Reading starts only after `ready` has run on the owner's queue, so no message is
            // delivered before ready.
            asio::post(networkContext(), [self] { self->readHeader(self); });
        });
    }

    void readHeader(const std::shared_ptr<State>& self) {
        if (ended) return;
        asio::async_read(socket, asio::buffer(header), [self](error_code error, std::size_t got) {
            if (self->ended) return;
            if (!error && got == 4) {
                // Big-endian, e.g. header bytes 00 00 01 00 give a length of 256.
                std::uint32_t length = std::uint32_t(self->header[0]) << 24 |
                                       std::uint32_t(self->header[1]) << 16 |
                                       std::uint32_t(self->header[2]) << 8 | self->header[3];
                // A zero length or one over `maxMessage` ends the pipe before any body memory is
                // allocated.
                if (length == 0 || length > maxMessage) return self->finish("bad length");
                return self->readBody(self, length);
            }
            // With eof, `got` is 0 for a clean end between records and 1 to 3 for a cut-off
            // header.
            if (error == asio::error::eof)
                // Ending between records is orderly; ending inside a header is not.
                return self->finish(got == 0 ? std::nullopt
                                             : std::optional<std::string>("short read"));
            self->finish(error.message());
        });
    }

    void readBody(const std::shared_ptr<State>& self, std::size_t length) {
        // The body buffer is sized to the exact length, so `async_read` completes only when the
        // whole body has arrived.
        body.assign(length, '\0');
        asio::async_read(socket, asio::buffer(body), [self, length](error_code error, std::size_t got) {
            if (self->ended) return;
            if (!error && got == length) {
                // The body is moved out to the owner. The next header read is posted from the
                // owner's queue, so one message at a time is in flight to the owner.
                self->toOwner([self, bytes = std::move(self->body)]() mutable {
                    self->message(std::move(bytes));
                    asio::post(networkContext(), [self] { self->readHeader(self); });
                });
                return;
            }
            // An eof inside a body is always reported as "short read".
            self->finish(error == asio::error::eof ? std::string("short read") : error.message());
        });
    }

    void writeNext(const std::shared_ptr<State>& self) {
        // Only the front entry is written; it stays in the deque, and so keeps its buffer valid,
        // until this completion pops it.
        asio::async_write(socket, asio::buffer(writes.front().bytes),
                          [self](error_code error, std::size_t) {
                              // The completion runs whether or not the write failed.
                              auto done = std::move(self->writes.front().completion);
                              self->writes.pop_front();
                              self->toOwner([self, done = std::move(done), error] {
                                  if (done) done();
                              });
                              // After an error the remaining queued writes are still attempted one
                              // by one, so each of their completions also runs.
                              if (error && !self->ended) {
                                  self->finish("send: " + error.message());
                              }
                              if (!self->writes.empty()) self->writeNext(self);
                          });
    }

    // Errors are ignored; cancelling the resolver aborts a pending resolve, and closing the socket
    // aborts a pending connect, read or write.
    void shut() {
        error_code ignored;
        resolver.cancel();
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    }
};

// `getsockname` gives the address family so the socket is assigned with the matching protocol; a
// descriptor it fails on is closed, and the socket left unopened makes `start` report "not a
// connected socket".
std::shared_ptr<TCPPipe> TCPPipe::adopt(int fd) {
    auto state = std::make_shared<State>();
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    error_code error;
    if (fd >= 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        state->socket.assign(address.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), fd, error);
    else if (fd >= 0)
        ::close(fd);
    return std::make_shared<TCPPipe>(std::move(state));
}

std::shared_ptr<TCPPipe> TCPPipe::connect(std::string host, std::uint16_t port) {
    auto state = std::make_shared<State>();
    state->host = std::move(host);
    state->port = port;
    state->connectFirst = true;
    return std::make_shared<TCPPipe>(std::move(state));
}

TCPPipe::TCPPipe(std::shared_ptr<State> state) : state_(std::move(state)) {}

// State is used only on the network thread, so the shutdown is posted there, and the captured
// pointer keeps the State alive until it runs. Setting `ended` first makes the handlers that the
// shutdown aborts report nothing.
TCPPipe::~TCPPipe() {
    asio::post(networkContext(), [state = state_] {
        state->ended = true;
        state->shut();
    });
}

void TCPPipe::start(Executor& queue, Ready ready, Message message, Closed closed) {
    // `weak_from_this` is empty unless the pipe is owned by a shared_ptr, and then `toOwner` posts
    // nothing at all.
    state_->owner = weak_from_this();
    state_->queue = &queue;
    state_->ready = std::move(ready);
    state_->message = std::move(message);
    state_->closed = std::move(closed);
    asio::post(networkContext(), [state = state_] {
        if (state->ended) return;
        if (!state->connectFirst) {
            if (!state->socket.is_open()) return state->finish("not a connected socket");
            return state->becameReady(state);
        }
        state->resolver.async_resolve(
            state->host, std::to_string(state->port),
            [state](error_code error, tcp::resolver::results_type results) {
                // A `close` or destruction during resolution sets `ended`, and then the result is
                // dropped.
                if (state->ended) return;
                if (error) return state->finish(error.message());
                asio::async_connect(state->socket, results,
                                    [state](error_code error, const tcp::endpoint&) {
                                        if (state->ended) return;
                                        if (error) return state->finish(error.message());
                                        state->becameReady(state);
                                    });
            });
    });
}

void TCPPipe::send(std::string message, std::function<void()> completion) {
    std::string record;
    record.reserve(4 + message.size());
    // Big-endian prefix, e.g. a 300-byte message gets 00 00 01 2C.
    auto length = static_cast<std::uint32_t>(message.size());
    for (int shift : {24, 16, 8, 0})
        record.push_back(static_cast<char>((length >> shift) & 0xff));
    record += message;
    asio::post(networkContext(), [state = state_, record = std::move(record),
                                  completion = std::move(completion)]() mutable {
        state->writes.push_back({std::move(record), std::move(completion)});
        // A single entry means no write is in flight, so one is started; otherwise the running
        // write chain reaches this entry.
        if (state->writes.size() == 1) state->writeNext(state);
    });
}

void TCPPipe::close() {
    asio::post(networkContext(), [state = state_] {
        // A started pipe reports its end once, without a reason; the closed socket aborts a
        // pending connect, read or write.
        if (state->queue) state->finish(std::nullopt);
        // `ended` is set only after `finish`, because `finish` reports nothing once it is set; an
        // unstarted pipe reports nothing either way.
        state->ended = true;
        state->shut();
    });
}

} // namespace ulmar
