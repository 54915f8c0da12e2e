/*
 * Checks RemoteQuota, a list of providers with their usage windows. It checks when a provider's
 * remaining amount for a window still counts at a given time, and how the whole quota encodes to
 * and decodes from JSON through wireCoder.
 */
#include "RemoteCore/Messages/RemoteQuota.h"

#include "RemoteCore/Channel/WireCoder.h"

#include <gtest/gtest.h>

using namespace ulmar;

namespace {
Date at(const char* iso) {
    // The dereference assumes a valid ISO 8601 text, which every call here passes.
    return *parseIso8601(iso);
}
} // namespace

TEST(RemoteQuota, WindowIdentityAndRemaining) {
    EXPECT_EQ((RemoteQuota::Window{false, 5, {}, {}}.id()), "5h");
    EXPECT_EQ((RemoteQuota::Window{true, 5, {}, {}}.id()), "week");

    Date reset = at("2026-03-10T15:00:00Z");
    RemoteQuota::Window window{false, 42, reset, {}};
    RemoteQuota::Window open{false, 42, {}, {}};
    struct Case {
        std::optional<Date> readAt;
        RemoteQuota::Window window;
        Date now;
        std::optional<std::int64_t> expected;
    };
    // A remaining value needs a read time. It stops counting once now reaches a reset that was
    // still ahead when it was read. Read 60 before the reset, it holds 1 before the reset and
    // lapses at the reset. Read at or after the reset, it holds; a window without a reset always
    // holds.
    const Case cases[] = {
        {std::nullopt, open, reset, std::nullopt},
        {reset - 60, open, reset + 60, 42},
        {reset - 60, window, reset - 1, 42},
        {reset - 60, window, reset, std::nullopt},
        {reset, window, reset, 42},
        {reset + 60, window, reset + 3600, 42},
    };
    for (const auto& c : cases) {
        RemoteQuota::Provider p{"claude", "Claude", {c.window}, c.readAt, {}};
        EXPECT_EQ(p.remaining(c.window, c.now), c.expected);
    }
}

TEST(RemoteQuota, WireForm) {
    RemoteQuota quota{
        {{"claude",
          "Claude",
          {{false, 88, at("2026-03-11T14:00:00Z"), at("2026-03-10T17:00:00Z")}, {true, 60, {}, {}}},
          at("2026-03-10T15:00:00Z"),
          true},
         {"agy", "Gemini", {}, {}, {}}}};
    auto text = wireCoder.encode(quota);
    // Keys come out in sorted order, and unset optional fields such as readAt, resets, runsOut and
    // failed are omitted, not written as null.
    EXPECT_EQ(text,
              R"({"providers":[{"failed":true,"id":"claude","name":"Claude","readAt":)"
              R"("2026-03-10T15:00:00Z","windows":[{"remaining":88,"resets":)"
              R"("2026-03-11T14:00:00Z","runsOut":"2026-03-10T17:00:00Z","week":false},)"
              R"({"remaining":60,"week":true}]},{"id":"agy","name":"Gemini","windows":[]}]})");
    EXPECT_EQ(wireCoder.decode<RemoteQuota>(*text), quota);

    auto failedFalse = wireCoder.decode<RemoteQuota>(
        R"({"providers":[{"id":"a","name":"A","windows":[],"failed":false,"readAt":null}]})");
    ASSERT_TRUE(failedFalse);
    EXPECT_EQ(failedFalse->providers[0].failed, false);
    // An explicit false decodes as false, which differs from an absent failed, while a null readAt
    // is taken as absent.
    EXPECT_NE(failedFalse->providers[0], (RemoteQuota::Provider{"a", "A", {}, {}, {}}));

    // One bad window fails the whole message.
    const char* bad[] = {
        R"({"providers":[{"id":"a","name":"A","windows":[{"week":"yes","remaining":1}]}]})",
        R"({"providers":[{"id":"a","name":"A","windows":[{"week":true}]}]})",
        R"({"providers":[{"id":"a","name":"A","windows":[],"readAt":"2026-03-10T15:00:00.5Z"}]})",
        R"({"providers":[{"id":"a","windows":[]}]})",
    };
    for (const char* text : bad)
        EXPECT_FALSE(wireCoder.decode<RemoteQuota>(text)) << text;
}
