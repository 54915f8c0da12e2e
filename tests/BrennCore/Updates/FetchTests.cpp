/*
 * Tests fetch and defaultFetch. A request is a GET with a fixed User-Agent and returns the body
 * only for status 200. Any other status, or a URL that gives no HTTP status, throws URLError
 * badServerResponse, while an oversized body or a refused connection throws platform::HttpError.
 * One test drives a real local server, and another a fake client that records each request's
 * method, timeout, byte limit and headers.
 */
#include "BrennCore/Updates/Fetch.h"

#include "BrennCore/Updates/URLError.h"
#include "Platform/Fakes/FakeHttpClient.h"
#include "Support/LocalHttpServer.h"

#include <gtest/gtest.h>

namespace ulmar::AppUpdates {
namespace {

using test::LocalHttpServer;

TEST(Fetch, AnswersTheBodyOfA200AndFailsOtherwise) {
    // The reply reads status and body by reference, so changing them changes the server's next
    // answer.
    int status = 200;
    std::string body = "feed";
    LocalHttpServer server([&](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{status, {}, body};
    });
    EXPECT_EQ(defaultFetch()(server.url("/feed.xml")), "feed");
    body.clear();
    // An empty body with status 200 is a valid answer, not a failure.
    EXPECT_EQ(fetch(server.url("/empty")), "");
    auto request = server.requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("User-Agent"), "UlmarBrenn");
    // Only 200 is accepted. 204 and 304 without a body fail too, and so does 301, because the
    // redirect is not followed to a 200.
    for (int other : {204, 304, 404, 500, 301}) {
        status = other;
        try {
            fetch(server.url("/x"));
            ADD_FAILURE() << other;
        } catch (const URLError& error) {
            EXPECT_EQ(error.code, URLError::Code::badServerResponse) << other;
        }
    }
}

TEST(Fetch, EveryRequestIsAGetWithTheFamilysLimits) {
    platform::FakeHttpClient client;
    client.serve("https://feeds.example.com/a.xml", "body");
    EXPECT_EQ(fetch("https://feeds.example.com/a.xml", client), "body");
    auto request = client.requests().at(0);
    EXPECT_EQ(request.method, "GET");
    // A 15 second timeout and 8u << 20 bytes, that is 8 MiB, as the limit.
    EXPECT_EQ(request.timeout, 15);
    EXPECT_EQ(request.maxBytes, 8u << 20);
    EXPECT_EQ(request.headers, (platform::HttpHeaders{{"User-Agent", "UlmarBrenn"}}));
}

TEST(Fetch, NoHttpAnswerAndTransportFailures) {
    try {
        // A file URL yields no HTTP status, so it counts as a bad server response, not a transport
        // error.
        fetch("file:///etc/hostname");
        ADD_FAILURE();
    } catch (const URLError& error) {
        EXPECT_EQ(error.code, URLError::Code::badServerResponse);
    }
    LocalHttpServer huge([](const LocalHttpServer::Request&) {
        // One byte over fetchByteCap must fail in the transport.
        return LocalHttpServer::Reply{200, {}, std::string(fetchByteCap + 1, 'x')};
    });
    EXPECT_THROW(fetch(huge.url("/")), platform::HttpError);
    // A port nobody listens on: the transport's own error.
    int port = 0;
    {
        LocalHttpServer closed(
            [](const LocalHttpServer::Request&) { return LocalHttpServer::Reply{}; });
        port = closed.port();
    }
    EXPECT_THROW(fetch("http://127.0.0.1:" + std::to_string(port) + "/"), platform::HttpError);
}

} // namespace
} // namespace ulmar::AppUpdates
