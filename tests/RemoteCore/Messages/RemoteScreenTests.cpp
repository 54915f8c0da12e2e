/*
 * Checks RemoteScreen session names. New sessions are "screen:" plus 8 lowercase hex digits, and
 * probes are "screen:probe-" plus 8. isSession and isProbe judge names by prefix, and isSession
 * also applies a length limit counted in characters. The text form of each refusal is pinned as
 * well.
 */
#include "RemoteCore/Messages/RemoteScreen.h"

#include <gtest/gtest.h>

#include <string>

using namespace ulmar;

namespace remote_screen_tests {

// True for empty text too, and case-sensitive, so upper-case hex digits fail.
bool lowerHex(std::string_view text) {
    return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

} // namespace remote_screen_tests

using namespace remote_screen_tests;

TEST(RemoteScreen, NewNames) {
    std::string session = RemoteScreen::newSession();
    std::string probe = RemoteScreen::newProbeSession();
    // 15 is the 7 prefix characters plus 8 digits; 21 is 13 plus 8.
    EXPECT_EQ(session.size(), 15u);
    EXPECT_EQ(probe.size(), 21u);
    EXPECT_TRUE(session.starts_with("screen:"));
    EXPECT_TRUE(probe.starts_with("screen:probe-"));
    EXPECT_TRUE(lowerHex(session.substr(7))) << session;
    EXPECT_TRUE(lowerHex(probe.substr(13))) << probe;
    // Two calls must give different names.
    EXPECT_NE(session, RemoteScreen::newSession());
    EXPECT_NE(probe, RemoteScreen::newProbeSession());

    EXPECT_TRUE(RemoteScreen::isSession(session));
    EXPECT_TRUE(RemoteScreen::isSession(probe));
    EXPECT_FALSE(RemoteScreen::isProbe(session));
    EXPECT_TRUE(RemoteScreen::isProbe(probe));
    EXPECT_EQ(RemoteScreen::prefix, "screen:");
}

TEST(RemoteScreen, SessionAndProbeTests) {
    struct Case {
        std::string name;
        bool session;
        bool probe;
    };
    // isSession allows at most 64 characters: "screen:" takes 7, so 57 more fit and 58 do not.
    // isProbe only checks the prefix, so a probe too long to be a session is still a probe.
    const Case cases[] = {
        {"screen.open", false, false},
        {"screen:", true, false},
        {"Screen:abcd", false, false},
        {"screen:" + std::string(57, 'a'), true, false},
        {"screen:" + std::string(58, 'a'), false, false},
        {"screen:probe-", true, true},
        {"screen:probe-" + std::string(57, 'a'), false, true},
        {"screen:probe", true, false},
        // Characters, not bytes: 57 two-byte letters still make 64 characters.
        {"screen:" +
             [] {
                 std::string s;
                 for (int i = 0; i < 57; ++i)
                     s += "\xc3\xa9";
                 return s;
             }(),
         true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RemoteScreen::isSession(c.name), c.session) << c.name;
        EXPECT_EQ(RemoteScreen::isProbe(c.name), c.probe) << c.name;
    }
}

TEST(RemoteScreen, RefusalTexts) {
    using R = RemoteScreen::Refusal;
    EXPECT_EQ(enumText(R::notAllowed), "not-allowed");
    EXPECT_EQ(enumText(R::sharingOff), "sharing-off");
    EXPECT_EQ(enumText(R::busy), "busy");
    EXPECT_EQ(enumText(R::unknown), "unknown");
    EXPECT_EQ(enumFromText<R>("sharing-off"), R::sharingOff);
    EXPECT_EQ(enumFromText<R>("not-allowed"), R::notAllowed);
    // Only the exact lower-case hyphenated text maps back; other case, an empty text or camel case
    // give nothing.
    EXPECT_FALSE(enumFromText<R>("Sharing-Off"));
    EXPECT_FALSE(enumFromText<R>(""));
    EXPECT_FALSE(enumFromText<R>("notAllowed"));
}
