/*
 * Exercises WebSocketPipe against a real Boost.Beast server on the loopback address, which a test
 * scripts from its own thread. Each test builds a Server with a lambda taking a Connection and
 * makes a pipe for the server's URL. It then drives the pipe through a PipeProbe: pipe calls are
 * posted to the probe's queue, and readies, messages and closes record what the pipe reported. The
 * Server accepts exactly one TCP connection, wraps it in a plain or TLS StreamConnection and hands
 * it to the script. Its destructor joins that thread, so a test ends only after the script returns
 * or the blocked accept is woken.
 */
#include "RemoteCore/Channel/WebSocketPipe.h"
#include "RemoteCore/Channel/PipeProbe.h"
#include "BrennCore/Store/WorkQueues.h"
#include "RemoteCore/Channel/SecureChannel.h"
#include "Support/LocalHttpServer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <future>
#include <thread>
#include <unistd.h>

using namespace ulmar;

namespace web_socket_pipe_tests {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using test::PipeProbe;

/// One server-side connection, plain or TLS, that a test scripts step by step.
class Connection {
public:
    virtual ~Connection() = default;
    /// Answers the upgrade: 101 and open, or a refusal with the status.
    virtual bool accept(unsigned refuseWith = 0) = 0;
    // The implementation returns nullopt on any read error, including the peer's close frame, so a
    // loop over read ends when the link does.
    virtual std::optional<std::string> read() = 0;
    // text only switches the frame opcode from binary to text; the payload bytes are the same
    // either way.
    virtual void write(const std::string& bytes, bool text = false) = 0;
    // Sends a normal close carrying the reason, then blocks until the client's close answer
    // arrives.
    virtual void closeWith(const std::string& reason) = 0;
    // The close frame the peer sent; it is only meaningful after a read has failed on that frame.
    virtual websocket::close_reason closeReason() = 0;
    /// Ends the TCP connection without a WebSocket close.
    virtual void drop() = 0;
};

// Forwards its constructor arguments to the websocket stream, so the TLS variant can also pass in
// the ssl context.
template <class Stream> class StreamConnection final : public Connection {
public:
    template <class... A> explicit StreamConnection(A&&... args) : ws(std::forward<A>(args)...) {}
    websocket::stream<Stream> ws;

    // Reads the upgrade request by hand instead of letting ws.accept read it. This records the
    // request target and allows a refusal to go out as an ordinary HTTP response instead of a 101.
    bool accept(unsigned refuseWith) override {
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        http::read(ws.next_layer(), buffer, request);
        target = std::string(request.target());
        if (refuseWith) {
            // 11 means HTTP/1.1; the status is whatever the test passed, for example 503 or 401.
            http::response<http::string_body> response{static_cast<http::status>(refuseWith), 11};
            response.body() = "no";
            response.prepare_payload();
            http::write(ws.next_layer(), response);
            return false;
        }
        // Raises this side's read limit to 4 MiB (4 << 20 = 4194304 bytes), so a message-size
        // limit a test runs into is the client's, not the server's.
        ws.read_message_max(4u << 20);
        // Accepts using the request already read; letting accept read again would wait for a
        // second request that never comes.
        ws.accept(request);
        return true;
    }
    std::optional<std::string> read() override {
        beast::flat_buffer buffer;
        beast::error_code error;
        // The error_code overload lets a close or a dropped link end the read without throwing.
        ws.read(buffer, error);
        if (error) return std::nullopt;
        return beast::buffers_to_string(buffer.data());
    }
    void write(const std::string& bytes, bool text) override {
        ws.text(text);
        ws.write(asio::buffer(bytes));
    }
    void closeWith(const std::string& reason) override {
        websocket::close_reason why(websocket::close_code::normal);
        why.reason = reason.c_str();
        ws.close(why);
        beast::flat_buffer buffer;
        beast::error_code error;
        // The error this read returns is expected: it stops once the close handshake is complete.
        ws.read(buffer, error); // until the client's answer
    }
    websocket::close_reason closeReason() override { return ws.reason(); }
    void drop() override {
        beast::error_code ignored;
        // Closes the lowest-layer socket directly, so the client sees the TCP link end with no
        // WebSocket close frame and no TLS shutdown.
        beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws).socket().close(ignored);
    }
    std::string target;
};

/// A Beast server on 127.0.0.1 for one connection, run by `script` on its own thread.
class Server {
public:
    // Binding to port 0 lets the system pick a free port, which port() and url() read back from
    // the acceptor.
    explicit Server(std::function<void(Connection&)> script, bool tls = false,
                    const std::string& certificateName = "localhost")
        : acceptor_(context_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        if (tls) {
            // tls_ is set before the thread starts, and the thread reads it. certificateFile_ is
            // handed to the helper, and the destructor unlinks that file when the path is not
            // empty.
            tls_.emplace(static_cast<SSL_CTX*>(
                test::selfSignedServerContext(certificateName, certificateFile_)));
        }
        thread_ = std::thread([this, script = std::move(script)] {
            try {
                // Blocks until one client connects; this is the only accept, so one connection is
                // served per Server.
                tcp::socket socket = acceptor_.accept();
                if (tls_) {
                    auto connection = std::make_unique<StreamConnection<beast::ssl_stream<beast::tcp_stream>>>(
                        beast::tcp_stream(std::move(socket)), *tls_);
                    // The TLS handshake runs before the script. A client that rejects the
                    // certificate makes it throw, and the script never runs.
                    connection->ws.next_layer().handshake(asio::ssl::stream_base::server);
                    script(*connection);
                } else {
                    StreamConnection<beast::tcp_stream> connection{beast::tcp_stream(std::move(socket))};
                    script(connection);
                }
            } catch (const std::exception&) {
                // The client went away or refused us; the test checks what it saw.
            }
            // Set whether the script returned or threw, so the destructor knows the thread is past
            // accept.
            finished_ = true;
        });
    }
    ~Server() {
        beast::error_code ignored;
        // finished_ still false means the thread may be blocked in accept, as when the pipe never
        // connected.
        if (!finished_) {
            // A blocking accept does not wake when its socket closes: knock once.
            tcp::socket knock(context_);
            knock.connect(acceptor_.local_endpoint(), ignored);
            knock.close(ignored);
        }
        // Joined before the acceptor is closed, since the thread may still be using it.
        thread_.join();
        acceptor_.close(ignored);
        if (!certificateFile_.empty()) ::unlink(certificateFile_.c_str());
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    platform::WebURL url(const std::string& scheme, const std::string& host = "127.0.0.1") const {
        return *platform::WebURL::parseAddress(scheme + "://" + host + ":" + std::to_string(port()) +
                                               "/api/v1/connect?token=secret");
    }
    const std::string& certificateFile() const { return certificateFile_; }

private:
    asio::io_context context_;
    tcp::acceptor acceptor_;
    std::optional<asio::ssl::context> tls_;
    std::string certificateFile_;
    std::thread thread_;
    // Atomic because the server thread writes it and the destructor reads it from the test thread.
    std::atomic<bool> finished_ = false;
};

using Reason = std::optional<std::string>;


// Each received message is echoed twice, once as binary and once as a text frame; the pipe hands
// both up as plain bytes, so one send yields two messages.
TEST(WebSocketPipe, EchoesDataAndDeliversTextAsBytes) {
    std::string target;
    Server server([&](Connection& c) {
        c.accept();
        // The cast holds only because this Server was built without TLS.
        target = static_cast<StreamConnection<beast::tcp_stream>&>(c).target;
        while (auto m = c.read()) {
            c.write(*m);
            c.write("text " + *m, true);
        }
    });
    PipeProbe probe(WebSocketPipe::make(server.url("ws")));
    probe.start();
    ASSERT_TRUE(probe.waitReady());
    std::atomic<int> done = 0;
    // The payload starts with a zero byte, so the std::string gets an explicit length of 2; the
    // completion must run exactly once.
    probe.queue.post([&] { probe.pipe->send(std::string("\x00\x01", 2), [&] { ++done; }); });
    ASSERT_TRUE(probe.waitFor([&] { return probe.messages.size() == 2; }));
    EXPECT_EQ(probe.messages[0], std::string("\x00\x01", 2));
    // 7 bytes: the five of "text " plus the two payload bytes.
    EXPECT_EQ(probe.messages[1], std::string("text \x00\x01", 7));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(target, "/api/v1/connect?token=secret");
    probe.queue.post([&] { probe.pipe->close(); });
    ASSERT_TRUE(probe.waitClosed());
    // A close the pipe itself asked for is reported with no reason, as nullopt.
    EXPECT_EQ(probe.closes, std::vector<Reason>{std::nullopt});
}

TEST(WebSocketPipe, LocalCloseSendsNormalClosureOnce) {
    std::promise<int> code;
    Server server([&](Connection& c) {
        c.accept();
        // This read fails when the close frame arrives, after which closeReason holds the code
        // that frame carried.
        c.read();
        code.set_value(static_cast<int>(c.closeReason().code));
    });
    PipeProbe probe(WebSocketPipe::make(server.url("ws")));
    probe.start();
    ASSERT_TRUE(probe.waitReady());
    probe.queue.post([&] {
        // The second close must neither send another close frame nor report a second close.
        probe.pipe->close();
        probe.pipe->close();
    });
    ASSERT_TRUE(probe.waitClosed());
    auto seen = code.get_future();
    ASSERT_EQ(seen.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // 1000 is the WebSocket normal-closure code.
    EXPECT_EQ(seen.get(), 1000);
    EXPECT_EQ(probe.closes, std::vector<Reason>{std::nullopt});
}

// How a link ends, one row per way.
TEST(WebSocketPipe, EndReasons) {
    struct Case {
        const char* name;
        std::function<void(Connection&)> script;
        std::size_t messages;
        std::function<bool(const Reason&)> expected;
    };
    // Builds a predicate that compares the reported reason with one fixed value, nullopt included.
    auto is = [](Reason want) { return [want](const Reason& got) { return got == want; }; };
    // Accepts any non-empty reason that does not begin with "HTTP", which separates transport
    // errors from the "HTTP 401" form an upgrade refusal gets.
    auto errorText = [](const Reason& got) {
        return got && !got->empty() && got->rfind("HTTP", 0) != 0;
    };
    std::vector<Case> cases{
        {"503 on upgrade", [](Connection& c) { c.accept(503); }, 0, is("Mac offline")},
        {"401 on upgrade", [](Connection& c) { c.accept(401); }, 0, is("HTTP 401")},
        {"peer closes with a reason", [](Connection& c) { c.accept(); c.closeWith("bye now"); }, 0,
         is("bye now")},
        {"peer closes without a reason", [](Connection& c) { c.accept(); c.closeWith(""); }, 0,
         is(std::nullopt)},
        {"the largest message, then a close",
         [](Connection& c) {
             c.accept();
             // 1048576 bytes (1 << 20) is the largest size the test expects the pipe to take; it
             // must arrive as one message before the clean close.
             c.write(std::string(1048576, 'm'));
             c.closeWith("");
         },
         1, is(std::nullopt)},
        {"one byte past the largest message",
         [](Connection& c) {
             c.accept();
             // One byte over 1 << 20: the pipe must end with an error reason and deliver no
             // message, while the server's read just waits for the link to go.
             c.write(std::string(1048577, 'm'));
             c.read();
         },
         0, errorText},
        // Once open, a dropped link is an error, not an upgrade status.
        {"dropped after opening",
         [](Connection& c) {
             c.accept();
             c.drop();
         },
         0, errorText},
    };
    // Each row gets a fresh server and pipe. Nothing is sent, so the link ends only through the
    // script; 503 maps to a fixed text, while 401 reads as "HTTP 401".
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Server server(c.script);
        PipeProbe probe(WebSocketPipe::make(server.url("ws")));
        probe.start();
        ASSERT_TRUE(probe.waitClosed());
        EXPECT_EQ(probe.messages.size(), c.messages);
        // Each way of ending must produce exactly one close report.
        ASSERT_EQ(probe.closes.size(), 1u);
        EXPECT_TRUE(c.expected(probe.closes[0])) << probe.closes[0].value_or("(none)");
    }
}

// send on a pipe that was never started calls its completion before returning, since done is
// checked right after; close on such a pipe is then allowed.
TEST(WebSocketPipe, NotStartedPipeOnlyCompletes) {
    auto pipe = WebSocketPipe::make(*platform::WebURL::parseAddress("ws://127.0.0.1:1/"));
    int done = 0;
    pipe->send("x", [&] { ++done; });
    EXPECT_EQ(done, 1);
    pipe->close();
}

TEST(WebSocketPipe, TlsVerifiesChainAndHostName) {
    struct Case {
        const char* name;
        const char* host;
        bool trustServer;
        bool opens;
    };
    for (auto c : {Case{"untrusted certificate", "localhost", false, false},
                   Case{"trusted, another host name", "127.0.0.1", true, false},
                   Case{"trusted, its host name", "localhost", true, true}}) {
        SCOPED_TRACE(c.name);
        std::string sni;
        Server server(
            [&](Connection& conn) {
                auto& tls = static_cast<StreamConnection<beast::ssl_stream<beast::tcp_stream>>&>(conn);
                // SSL_get_servername returns the SNI name the client sent, or null when none was
                // sent.
                if (const char* name = SSL_get_servername(tls.ws.next_layer().native_handle(),
                                                          TLSEXT_NAMETYPE_host_name))
                    sni = name;
                conn.accept();
                conn.closeWith("");
            },
            true, "localhost");
        WebSocketPipe::Options options;
        // Without this file the self-signed certificate is not trusted, and the handshake fails
        // before the script runs.
        if (c.trustServer) options.trustedCertificates = server.certificateFile();
        PipeProbe probe(WebSocketPipe::make(server.url("wss", c.host), options));
        probe.start();
        ASSERT_TRUE(probe.waitClosed());
        // readies counts Ready reports: 1 when the link opened, 0 when TLS refused it.
        EXPECT_EQ(probe.readies, c.opens ? 1 : 0);
        if (c.opens) {
            EXPECT_EQ(probe.closes[0], std::nullopt);
            EXPECT_EQ(sni, "localhost");
        } else {
            ASSERT_TRUE(probe.closes[0]);
            // A failure reason must not contain the URL's query token.
            EXPECT_EQ(probe.closes[0]->find("secret"), std::string::npos);
        }
    }
}

TEST(WebSocketPipe, SecureChannelOverWebSocket) {
    auto macKey = NoiseIK::PrivateKey::generate();
    // The server side is a responder channel's peer written by hand: it runs our NoiseIK.
    Server server([&](Connection& c) {
        c.accept();
        auto first = c.read();
        // A pipe that ended before its first message leaves nothing to answer.
        if (!first) return;
        NoiseIK responder(NoiseIK::Role::responder, macKey, std::nullopt, "UlmarKovel/1");
        responder.readFirstMessage(*first);
        auto [second, transport] = responder.writeSecondMessage("mac");
        // Order matters: the handshake's second message goes first, then one encrypted TermFrame,
        // then a normal close. The client must report Ready, the frame and Closed, in that order.
        c.write(second);
        c.write(transport.encrypt(TermFrame::output("s", "hi").encoded()));
        c.closeWith("");
    });
    SerialQueue queue;
    // The initiator is given the responder's public key in advance, as the Noise IK pattern
    // requires; LinkFlavor::kovel is passed as the link flavor.
    auto channel = SecureChannel::make(WebSocketPipe::make(server.url("ws")),
                                       NoiseIK::Role::initiator, NoiseIK::PrivateKey::generate(),
                                       macKey.publicKey(), queue, LinkFlavor::kovel);
    std::mutex m;
    std::condition_variable cv;
    std::vector<SecureChannel::Event> events;
    // Events are collected under the mutex and announced on the condition variable, since the wait
    // below runs on the test thread.
    channel->onEvent = [&](SecureChannel::Event e) {
        std::lock_guard g(m);
        events.push_back(std::move(e));
        cv.notify_all();
    };
    channel->start(std::string("phone"));
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] {
        return !events.empty() && std::holds_alternative<SecureChannel::Closed>(events.back());
    }));
    ASSERT_EQ(events.size(), 3u);
    // peerHello is the payload of the responder's second message, "mac" here.
    EXPECT_EQ(std::get<SecureChannel::Ready>(events[0]).peerHello, "mac");
    EXPECT_EQ(std::get<TermFrame>(events[1]), TermFrame::output("s", "hi"));
    lock.unlock();
    std::promise<void> drained;
    // The channel is released on the queue it works on, and the test waits for that before its
    // locals are destroyed.
    queue.post([&] { channel.reset(); drained.set_value(); });
    drained.get_future().wait();
}

} // namespace web_socket_pipe_tests
