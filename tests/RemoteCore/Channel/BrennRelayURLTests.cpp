/*
 * Tests how BrennRelayURL builds relay addresses from one process-wide base. The base is shared
 * static state, so the test that changes it holds a BaseGuard that restores it on exit; otherwise
 * TheInitialBase could see the changed base.
 */
#include "RemoteCore/Channel/BrennRelayURL.h"

#include <gtest/gtest.h>

using namespace ulmar;

namespace {

/// Puts the initial base back after a test that changes it.
struct BaseGuard {
    // Captured when the guard is built, before any setBase runs.
    platform::WebURL saved = BrennRelayURL::base();
    ~BaseGuard() { BrennRelayURL::setBase(saved); }
};

} // namespace

TEST(BrennRelayURL, AddressesBelowTheBase) {
    BaseGuard guard;
    BrennRelayURL::setBase(*platform::WebURL::parse("wss://relay.example/api/brenn-relay/v1/"));
    EXPECT_EQ(BrennRelayURL::connect("M1").text(),
              "wss://relay.example/api/brenn-relay/v1/M1/connect");
    // The token is percent-escaped, with + becoming %2B.
    EXPECT_EQ(BrennRelayURL::listen("M1", "s3cr+t").text(),
              "wss://relay.example/api/brenn-relay/v1/M1/listen?token=s3cr%2Bt");
    EXPECT_EQ(BrennRelayURL::stream("M1", "st-9", "T").text(),
              "wss://relay.example/api/brenn-relay/v1/M1/stream/st-9?token=T");
    // watch and inbox switch wss to https while keeping the host and the path.
    EXPECT_EQ(BrennRelayURL::watch("M1").text(),
              "https://relay.example/api/brenn-relay/v1/M1/watch");
    EXPECT_EQ(BrennRelayURL::inbox("M1").text(),
              "https://relay.example/api/brenn-relay/v1/M1/inbox");

    // A plain WebSocket base gives plain requests; a base without a final slash gets one.
    BrennRelayURL::setBase(*platform::WebURL::parse("ws://127.0.0.1:9000/relay?x=1"));
    // ws maps to http, the base's query survives on these requests, and the path relay gains a
    // slash before M.
    EXPECT_EQ(BrennRelayURL::watch("M").text(), "http://127.0.0.1:9000/relay/M/watch?x=1");
    EXPECT_EQ(BrennRelayURL::inbox("M").text(), "http://127.0.0.1:9000/relay/M/inbox?x=1");
    EXPECT_EQ(BrennRelayURL::listen("M", "T").text(), "ws://127.0.0.1:9000/relay/M/listen?token=T")
        << "the token replaces any query";
}

TEST(BrennRelayURL, TheInitialBase) {
    auto base = BrennRelayURL::base();
    EXPECT_EQ(base.scheme, "wss");
    EXPECT_EQ(base.path, "/api/brenn-relay/v1/");
    EXPECT_EQ(BrennRelayURL::inbox("M").scheme, "https");
}
