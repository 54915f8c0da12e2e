/*
 * Tests HttpClient::shared().send and download against a LocalHttpServer, whose handler builds
 * each reply and which records the requests it saw. The tests cover request fields and statuses,
 * refusal of non-HTTP addresses and of redirects other than to HTTPS, and the byte cap with and
 * without a length. They also cover the timeout, certificate and host-name checks, and downloads
 * that only appear once whole. Failures come as a thrown HttpError, and each test checks its kind.
 */
#include "Platform/Http.h"
#include "Platform/WebURL.h"

#include "Support/LocalHttpServer.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

namespace ulmar::platform {
namespace {

using test::LocalHttpServer;
using Reply = LocalHttpServer::Reply;

// Builds a request for url with a ten-second limit; tests that need a shorter limit overwrite
// timeout.
HttpRequest get(const std::string& url) {
    HttpRequest request;
    request.url = url;
    request.timeout = 10;
    return request;
}

TEST(Http, SendsMethodHeadersAndBodyAndReadsTheAnswer) {
    LocalHttpServer server([](const LocalHttpServer::Request& request) {
        return Reply{
            201, {{"X-Echo", request.header("X-Test")}}, request.method + ":" + request.body};
    });
    HttpRequest request = get(server.url("/a/b?c=d"));
    request.method = "PUT";
    request.headers = {{"X-Test", "value"}, {"User-Agent", "UlmarBrenn"}};
    request.body = "payload";
    auto response = HttpClient::shared().send(request);
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, "PUT:payload");
    // The response header lookup ignores case: the header was sent as X-Echo and is read as
    // x-echo.
    EXPECT_EQ(response.header("x-echo"), "value");
    auto seen = server.requests().at(0);
    EXPECT_EQ(seen.target, "/a/b?c=d");
    EXPECT_EQ(seen.header("User-Agent"), "UlmarBrenn");
    // An empty value here means no Expect header reached the server along with the body.
    EXPECT_EQ(seen.header("Expect"), "");
}

TEST(Http, AnswersEveryStatusAsItCame) {
    // Error statuses come back as plain statuses, not as HttpError; each one uses a fresh server.
    for (int status : {204, 304, 404, 500}) {
        LocalHttpServer server([status](const auto&) { return Reply{status, {}, {}}; });
        EXPECT_EQ(HttpClient::shared().send(get(server.url("/"))).status, status);
    }
}

TEST(Http, RefusesAddressesThatAreNotHttp) {
    struct Case {
        std::string url;
        HttpError::Kind kind;
    };
    // A scheme other than HTTP or HTTPS gives unsupportedURL; text that does not parse as an
    // address, or an empty string, gives badURL.
    for (const Case& c : std::vector<Case>{{"file:///etc/passwd", HttpError::Kind::unsupportedURL},
                                           {"ftp://127.0.0.1/x", HttpError::Kind::unsupportedURL},
                                           {"not an address", HttpError::Kind::badURL},
                                           {"", HttpError::Kind::badURL}}) {
        try {
            HttpClient::shared().send(get(c.url));
            ADD_FAILURE() << c.url;
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind, c.kind) << c.url;
        }
    }
}

TEST(Http, FollowsNoRedirectExceptToHttps) {
    LocalHttpServer target([](const auto&) { return Reply{200, {}, "secret"}; });
    LocalHttpServer server([&](const LocalHttpServer::Request& request) {
        // /http redirects to plain HTTP on another local server, and anything else redirects to a
        // file address; both must be refused.
        if (request.target == "/http") return Reply{302, {{"Location", target.url("/")}}, {}};
        return Reply{302, {{"Location", "file:///etc/passwd"}}, {}};
    });
    for (const char* path : {"/http", "/file"}) {
        try {
            HttpClient::shared().send(get(server.url(path)));
            ADD_FAILURE() << path;
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind, HttpError::Kind::redirectRefused) << path;
        }
    }
    // Neither redirect was followed, so the target server saw no request at all.
    EXPECT_TRUE(target.requests().empty());
}

TEST(Http, CapsTheBytesOfAnAnswer) {
    LocalHttpServer server([](const LocalHttpServer::Request& request) {
        Reply reply{200, {}, std::string(5000, 'x')};
        // Without a length the cap is met while reading.
        if (request.target == "/chunked") {
            reply.headers = {{"Transfer-Encoding", "chunked"}};
            // The chunk-size line is in hex (1388 is 5000), and the zero-size chunk ends the body.
            reply.body = "1388\r\n" + std::string(5000, 'x') + "\r\n0\r\n\r\n";
        }
        return reply;
    });
    for (const char* path : {"/", "/chunked"}) {
        HttpRequest request = get(server.url(path));
        // One byte below the body size must throw tooLarge, and exactly 5000 must succeed, so the
        // cap is inclusive in both framings.
        request.maxBytes = 4999;
        try {
            HttpClient::shared().send(request);
            ADD_FAILURE() << path;
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind, HttpError::Kind::tooLarge) << path;
        }
        request.maxBytes = 5000;
        EXPECT_EQ(HttpClient::shared().send(request).body.size(), 5000u) << path;
    }
}

TEST(Http, GivesUpAtTheTimeLimit) {
    LocalHttpServer server([](const auto&) {
        Reply reply;
        // The server takes the request but never answers, so only the 0.2-second limit ends the
        // wait.
        reply.silent = true;
        return reply;
    });
    HttpRequest request = get(server.url("/"));
    request.timeout = 0.2;
    try {
        HttpClient::shared().send(request);
        ADD_FAILURE();
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind, HttpError::Kind::timedOut);
    }
}

TEST(Http, ChecksCertificatesAndHostNames) {
    LocalHttpServer server([](const auto&) { return Reply{200, {}, "secret"}; }, "localhost");
    std::string byName = "https://localhost:" + std::to_string(server.port()) + "/";
    // Untrusted: a certificate that signs itself.
    try {
        // Without trustedCertificates, the self-signed certificate is rejected with the tls kind.
        HttpClient::shared().send(get(byName));
        ADD_FAILURE();
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind, HttpError::Kind::tls);
    }
    // Trusted, but the address names another host than the certificate.
    HttpRequest request = get(server.url("/"));
    request.trustedCertificates = server.certificateFile();
    try {
        HttpClient::shared().send(request);
        ADD_FAILURE();
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind, HttpError::Kind::tls);
    }
    // The same trust with the host written as localhost passes both checks.
    request.url = byName;
    EXPECT_EQ(HttpClient::shared().send(request).body, "secret");
}

TEST(Http, FollowsARedirectToHttps) {
    LocalHttpServer secure([](const auto&) { return Reply{200, {}, "moved"}; }, "localhost");
    LocalHttpServer server([&](const auto&) {
        return Reply{
            301, {{"Location", "https://localhost:" + std::to_string(secure.port()) + "/"}}, {}};
    });
    HttpRequest request = get(server.url("/"));
    // The trust set on the first request also covers the HTTPS target of the redirect, and
    // response.url reports that final address.
    request.trustedCertificates = secure.certificateFile();
    auto response = HttpClient::shared().send(request);
    EXPECT_EQ(response.body, "moved");
    EXPECT_EQ(response.url, "https://localhost:" + std::to_string(secure.port()) + "/");
}

TEST(Http, HttpsToAServerWithoutTlsFails) {
    LocalHttpServer server([](const auto&) { return Reply{200, {}, "plain"}; });
    HttpRequest request = get("https://127.0.0.1:" + std::to_string(server.port()) + "/");
    // A one-second limit bounds the wait whichever way the handshake fails; the test only checks
    // that some HttpError is thrown.
    request.timeout = 1;
    EXPECT_THROW(HttpClient::shared().send(request), HttpError);
}

TEST(Http, DownloadAppearsOnlyWhenWhole) {
    test::TempFolder folder;
    auto file = folder / "update.dmg";
    LocalHttpServer server([](const LocalHttpServer::Request& request) {
        // /cut gives a reply the download must treat as incomplete.
        if (request.target == "/cut") return Reply{200, {}, "half", 100};
        return Reply{200, {}, "whole image"};
    });
    auto response = HttpClient::shared().download(get(server.url("/whole")), file);
    EXPECT_EQ(response.status, 200);
    // The body goes to the file, so response.body is empty.
    EXPECT_EQ(response.body, "");
    EXPECT_EQ(test::readText(file), "whole image");

    // A failed download leaves the earlier file intact and no temporary beside it, so the folder
    // still has one entry.
    EXPECT_THROW(HttpClient::shared().download(get(server.url("/cut")), file), HttpError);
    EXPECT_EQ(test::readText(file), "whole image");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);

    auto fresh = folder / "fresh.dmg";
    // When no file existed before, a failed download creates none.
    EXPECT_THROW(HttpClient::shared().download(get(server.url("/cut")), fresh), HttpError);
    EXPECT_FALSE(std::filesystem::exists(fresh));
}

TEST(Http, DownloadIntoAMissingFolderFails) {
    test::TempFolder folder;
    LocalHttpServer server([](const auto&) { return Reply{200, {}, "x"}; });
    try {
        HttpClient::shared().download(get(server.url("/")), folder / "missing" / "file");
        ADD_FAILURE();
    } catch (const HttpError& error) {
        // A missing parent folder is reported as the file kind, not as a network error.
        EXPECT_EQ(error.kind, HttpError::Kind::file);
    }
}

} // namespace
} // namespace ulmar::platform
