/*
 * Runs one WebSocket client connection on the shared network context and reports events on the
 * owner's executor. The public pipe only posts work to the network thread. State is kept alive by
 * shared pointers that every async handler captures, and it moves through resolve, TCP connect, an
 * optional TLS handshake, the WebSocket upgrade, and then a read loop, with writes queued and sent
 * one at a time. Every callback to the owner goes through toOwner and runs only while the pipe
 * still exists. finish sets done once, so later handlers stop and closed is reported at most once.
 */
#include "RemoteCore/Channel/WebSocketPipe.h"

#include "Platform/Text.h"
#include "RemoteCore/Channel/NetworkContext.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <variant>

namespace ulmar {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

using PlainSocket = websocket::stream<beast::tcp_stream>;
using TlsSocket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// Walks the text scalar by scalar with text::decodeScalar, which must advance i because the loop
// has no other step; the first failed decode rejects the whole text, and empty text passes.
bool validUTF8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();)
        if (!text::decodeScalar(text, i)) return false;
    return true;
}

} // namespace

// The connection's whole state, shared between the pipe and its pending handlers so it outlives
// the pipe until the last handler returns; url and options are set by make, and the owner fields
// and callbacks by start.
struct WebSocketPipe::State : std::enable_shared_from_this<WebSocketPipe::State> {
    platform::WebURL url;
    Options options;
    std::weak_ptr<WebSocketPipe> owner;
    // Null until start; toOwner posts nothing while it is null.
    Executor* queue = nullptr;
    Ready ready;
    Message message;
    Closed closed;

    // Network thread only.
    tcp::resolver resolver{networkContext()};
    std::unique_ptr<ssl::context> tls;
    // Stays monostate until begin picks plain or TLS; withSocket skips the monostate and null
    // alternatives.
    std::variant<std::monostate, std::unique_ptr<PlainSocket>, std::unique_ptr<TlsSocket>> socket;
    // Kept after a failed upgrade so its HTTP status can be read, and reset once the upgrade
    // succeeds.
    websocket::response_type upgrade;
    beast::flat_buffer buffer;
    struct Pending {
        std::string bytes;
        std::function<void()> completion;
    };
    // The front entry is the write in flight; writeNext starts the next one only after the
    // previous one completes, so at most one async_write is outstanding.
    std::deque<Pending> writes;
    // open becomes true only after a successful upgrade; done is set once by finish and makes
    // every later handler return early.
    bool open = false;
    bool done = false;

    void toOwner(std::function<void()> work) {
        // A pipe that is gone posts nothing: its owner's queue may be gone with it.
        auto alive = owner.lock();
        if (!queue || !alive) return;
        // Checks the owner again when the work runs, because the pipe may be destroyed between the
        // post and the run.
        queue->post([owner = owner, work = std::move(work)] {
            if (owner.lock()) work();
        });
    }

    /// The one end report.
    void finish(std::optional<std::string> reason) {
        if (done) return;
        done = true;
        // Cancels a resolve still pending; its handler then sees done and returns.
        resolver.cancel();
        toOwner([closed = closed, reason = std::move(reason)] { closed(reason); });
    }

    template <class F> void withSocket(F&& f) {
        std::visit(
            [&](auto& s) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(s)>, std::monostate>)
                    if (s) f(*s);
            },
            socket);
    }

    void begin() {
        bool secure = url.scheme == "wss";
        auto host = url.host();
        if ((!secure && url.scheme != "ws") || !host || host->empty())
            return finish("unsupported address");
        std::string port = url.port() ? std::to_string(*url.port()) : secure ? "443" : "80";
        if (secure) {
            tls = std::make_unique<ssl::context>(ssl::context::tls_client);
            error_code error;
            // An empty trustedCertificates uses the system's verify paths; otherwise only the
            // given PEM file is trusted.
            if (options.trustedCertificates.empty())
                tls->set_default_verify_paths(error);
            else
                tls->load_verify_file(options.trustedCertificates, error);
            if (error) return finish(error.message());
            tls->set_verify_mode(ssl::verify_peer);
            // The TLS stream refers to *tls, so tls must stay in State for as long as the socket
            // does.
            socket = std::make_unique<TlsSocket>(networkContext(), *tls);
        } else {
            socket = std::make_unique<PlainSocket>(networkContext());
        }
        resolver.async_resolve(
            *host, port,
            [self = shared_from_this()](error_code error, tcp::resolver::results_type results) {
                if (self->done) return;
                if (error) return self->finish(error.message());
                // Visits the variant so that connect is instantiated for the concrete socket type.
                self->withSocket([&](auto& ws) { self->connect(ws, results); });
            });
    }

    template <class WS> void connect(WS& ws, const tcp::resolver::results_type& results) {
        // async_connect tries the resolved endpoints in order until one accepts.
        beast::get_lowest_layer(ws).async_connect(
            results, [self = shared_from_this(), &ws](error_code error, const tcp::endpoint&) {
                if (self->done) return;
                if (error) return self->finish(error.message());
                // Overload resolution picks the plain path, which goes straight to the upgrade, or
                // the TLS handshake.
                self->secure(ws);
            });
    }

    void secure(PlainSocket& ws) { handshake(ws); }
    void secure(TlsSocket& ws) {
        std::string host = *url.host();
        auto& stream = ws.next_layer();
        // Sets SNI so the server can pick the certificate for this host.
        if (!SSL_set_tlsext_host_name(stream.native_handle(), host.c_str()))
            return finish("TLS: the host name cannot be sent");
        // Adds a check of the host name in the certificate to the chain check enabled by
        // verify_peer.
        stream.set_verify_callback(ssl::host_name_verification(host));
        stream.async_handshake(ssl::stream_base::client,
                               [self = shared_from_this(), &ws](error_code error) {
                                   if (self->done) return;
                                   if (error) return self->finish(error.message());
                                   self->handshake(ws);
                               });
    }

    template <class WS> void handshake(WS& ws) {
        // Incoming messages larger than maxMessage fail the read, and that failure ends the pipe.
        ws.read_message_max(maxMessage);
        ws.binary(true);
        std::string hostHeader = *url.authority;
        // Drops any user-info from the Host header; for example, "u:p@h:8443" becomes "h:8443".
        if (auto at = hostHeader.rfind('@'); at != std::string::npos)
            hostHeader.erase(0, at + 1);
        std::string target = url.path.empty() ? "/" : url.path;
        if (url.query) target += "?" + *url.query; // the relay token travels here; never logged
        ws.async_handshake(upgrade, hostHeader, target,
                           [self = shared_from_this(), &ws](error_code error) {
                               if (self->done) return;
                               if (error) {
                                   // Only a refused upgrade has a status to tell.
                                   unsigned status = self->upgrade.result_int();
                                   if (status == 503) return self->finish("Mac offline");
                                   if (status != 0 && status != 101)
                                       return self->finish("HTTP " + std::to_string(status));
                                   return self->finish(error.message());
                               }
                               self->open = true;
                               self->upgrade = {};
                               // ready runs on the owner's queue before the first read is posted,
                               // so no message can arrive before ready.
                               self->toOwner([self, &ws] {
                                   if (self->ready) self->ready();
                                   asio::post(networkContext(), [self, &ws] { self->read(ws); });
                               });
                           });
    }

    template <class WS> void read(WS& ws) {
        if (done) return;
        // The next read is posted only after the owner has handled the current message, so at most
        // one message is in flight at a time.
        ws.async_read(buffer, [self = shared_from_this(), &ws](error_code error, std::size_t) {
            if (self->done) return;
            if (error) {
                // A close from the peer reports its reason only when it is non-empty and valid
                // UTF-8; otherwise closed gets nothing.
                if (error == websocket::error::closed) {
                    std::string reason(ws.reason().reason.c_str());
                    if (reason.empty() || !validUTF8(reason)) return self->finish(std::nullopt);
                    return self->finish(reason);
                }
                return self->finish(error.message());
            }
            std::string bytes = beast::buffers_to_string(self->buffer.data());
            // Empties the buffer so the next message does not start with this one's bytes.
            self->buffer.consume(self->buffer.size());
            self->toOwner([self, &ws, bytes = std::move(bytes)]() mutable {
                self->message(std::move(bytes));
                asio::post(networkContext(), [self, &ws] { self->read(ws); });
            });
        });
    }

    template <class WS> void writeNext(WS& ws) {
        ws.async_write(asio::buffer(writes.front().bytes),
                       [self = shared_from_this(), &ws](error_code error, std::size_t) {
                           // Takes the completion before popping so that it is reported whether
                           // the write succeeded or failed.
                           auto completion = std::move(self->writes.front().completion);
                           self->writes.pop_front();
                           self->toOwner([completion = std::move(completion)] {
                               if (completion) completion();
                           });
                           if (error) {
                               self->finish("send: " + error.message());
                               // The rest cannot go; their senders still hear back.
                               for (auto& pending : self->writes)
                                   self->toOwner([c = std::move(pending.completion)] {
                                       if (c) c();
                                   });
                               self->writes.clear();
                               return;
                           }
                           // Chains the next queued write; an empty queue ends the chain until
                           // send starts a new one.
                           if (!self->writes.empty()) self->writeNext(ws);
                       });
    }

    void send(std::string bytes, std::function<void()> completion) {
        // Before the upgrade or after the end, the bytes are dropped but the completion still runs
        // on the owner's queue.
        if (done || !open) {
            toOwner([completion = std::move(completion)] {
                if (completion) completion();
            });
            return;
        }
        writes.push_back({std::move(bytes), std::move(completion)});
        // Only the write that makes the queue non-empty starts the chain; later ones wait for
        // writeNext.
        if (writes.size() == 1) withSocket([&](auto& ws) { writeNext(ws); });
    }

    void shut() {
        // Read before finish sets done, to choose between a close handshake and an abrupt socket
        // close.
        bool wasOpen = open && !done;
        finish(std::nullopt);
        withSocket([&](auto& ws) {
            if (wasOpen) {
                // Sends close code 1000, then closes the TCP socket whatever the handshake's
                // result.
                ws.async_close(websocket::close_code::normal,
                               [self = shared_from_this(), &ws](error_code) {
                                   error_code ignored;
                                   beast::get_lowest_layer(ws).socket().close(ignored);
                               });
            } else {
                // Aborts a connect, TLS handshake or upgrade under way.
                error_code ignored;
                beast::get_lowest_layer(ws).socket().close(ignored);
            }
        });
    }
};

// The pipe and the network-side handlers share one State through shared pointers.
std::shared_ptr<WebSocketPipe> WebSocketPipe::make(platform::WebURL url, Options options) {
    auto state = std::make_shared<State>();
    state->url = std::move(url);
    state->options = std::move(options);
    return std::make_shared<WebSocketPipe>(std::move(state));
}

WebSocketPipe::WebSocketPipe(std::shared_ptr<State> state) : state_(std::move(state)) {}

WebSocketPipe::~WebSocketPipe() {
    // By the time this runs, the owner weak pointer has expired, so shut's finish posts no closed
    // report; the captured state lives until shut returns.
    asio::post(networkContext(), [state = state_] { state->shut(); });
}

void WebSocketPipe::start(Executor& queue, Ready ready, Message message, Closed closed) {
    started_ = true;
    // A weak pointer, so State never keeps the pipe alive.
    state_->owner = weak_from_this();
    state_->queue = &queue;
    state_->ready = std::move(ready);
    state_->message = std::move(message);
    state_->closed = std::move(closed);
    asio::post(networkContext(), [state = state_] {
        // Skipped when close has already run on the network thread before begin.
        if (!state->done) state->begin();
    });
}

void WebSocketPipe::send(std::string message, std::function<void()> completion) {
    // Without start there is no owner queue, so the completion runs here on the caller's thread.
    if (!started_) {
        if (completion) completion();
        return;
    }
    asio::post(networkContext(), [state = state_, message = std::move(message),
                                  completion = std::move(completion)]() mutable {
        state->send(std::move(message), std::move(completion));
    });
}

void WebSocketPipe::close() {
    if (!started_) {
        // Never started: the one end report goes nowhere.
        asio::post(networkContext(), [state = state_] { state->done = true; });
        return;
    }
    asio::post(networkContext(), [state = state_] { state->shut(); });
}

} // namespace ulmar
