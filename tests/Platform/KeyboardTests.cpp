/*
 * Tests X11Keyboard. Static helpers map XKB layout names to languages and ASCII capability, pick a
 * group's layout from a comma-separated list, and find the first Latin group. Instance tests cover
 * no display and a display that never answers. In both cases the methods give false or nullopt
 * instead of blocking.
 */
#include "Platform/Keyboard.h"

#include "Support/ScopedEnv.h"

#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ulmar::platform {
namespace {

using test::ScopedEnv;

TEST(X11Keyboard, LayoutTable) {
    struct Case {
        const char* layout;
        std::vector<std::string> languages;
        std::optional<bool> ascii;
    };
    // An unknown or empty layout gives no languages and an ascii value of nullopt, which is not
    // the same as false.
    const Case cases[] = {{"us", {"en"}, true},     {"ru", {"ru"}, false}, {"il", {"he"}, false},
                          {"de", {"de"}, true},     {"ua", {"uk"}, false}, {"jp", {"ja"}, true},
                          {"xx", {}, std::nullopt}, {"", {}, std::nullopt}};
    for (const auto& c : cases) {
        auto traits = X11Keyboard::layoutTraits(c.layout);
        EXPECT_EQ(traits.languages, c.languages) << c.layout;
        EXPECT_EQ(traits.asciiCapable, c.ascii) << c.layout;
    }
}

TEST(X11Keyboard, LayoutOfTheActiveGroup) {
    // Groups count from 0 in the comma list; an index past the end, a negative index or an empty
    // entry gives nullopt.
    EXPECT_EQ(X11Keyboard::layoutOfGroup("us,ru", 0), "us");
    EXPECT_EQ(X11Keyboard::layoutOfGroup("us,ru", 1), "ru");
    EXPECT_EQ(X11Keyboard::layoutOfGroup("us,ru", 2), std::nullopt);
    EXPECT_EQ(X11Keyboard::layoutOfGroup("us,,de", 1), std::nullopt);
    EXPECT_EQ(X11Keyboard::layoutOfGroup("us", -1), std::nullopt);
}

TEST(X11Keyboard, FirstLatinGroup) {
    struct Case {
        const char* layouts;
        std::optional<int> group;
    } cases[] = {{"ru,us", 1},
                 {"us,ru", 0},
                 {"ru,il,de", 2},
                 {"ru,ua", std::nullopt},
                 {"ru,ua,by,il,us", std::nullopt},
                 {"", std::nullopt},
                 {"ru,,us", std::nullopt}};
    // ru,il,de gives 2 because the first two layouts are not ASCII-capable; us at index 4 is not
    // found, since XKB has at most four groups; an empty entry gives nullopt for the whole list.
    for (const auto& c : cases)
        EXPECT_EQ(X11Keyboard::firstLatinGroup(c.layouts), c.group) << c.layouts;
}

TEST(X11Keyboard, NoDisplayGivesNothing) {
    // Passing nullopt to ScopedEnv unsets DISPLAY for the test.
    ScopedEnv display("DISPLAY", std::nullopt);
    X11Keyboard keyboard;
    EXPECT_FALSE(keyboard.selectLatin());
    EXPECT_EQ(keyboard.currentInputSource().has_value(), false);
    EXPECT_EQ(keyboard.capsLock(), std::nullopt);
}

TEST(X11Keyboard, DisplayThatNeverAnswersGivesNothingWithinTheLimit) {
    // A loopback listener that takes the connection and never answers the X greeting.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    // Binding to port 0 takes any free port, and getsockname reads back which one was chosen.
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    int port = ntohs(address.sin_port);
    if (port <= 6000) GTEST_SKIP() << "the loopback port is below the X range";
    {
        // X display n listens on TCP port 6000 + n, so this display number reaches the listener
        // above.
        ScopedEnv display("DISPLAY", "127.0.0.1:" + std::to_string(port - 6000));
        // The constructor gets 0.3, and both queries together must finish in under two seconds.
        X11Keyboard keyboard(0.3);
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(keyboard.currentInputSource().has_value());
        EXPECT_EQ(keyboard.capsLock(), std::nullopt);
        std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        EXPECT_LT(spent.count(), 2.0);
    }
    close(listener);
}

} // namespace
} // namespace ulmar::platform
