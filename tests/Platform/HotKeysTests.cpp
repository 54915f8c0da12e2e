/*
 * Tests hot keys. One test checks a pure mapping from another platform's virtual key codes and
 * modifier masks to X11 key symbols and modifier flags. The others check X11HotKeys registration
 * with no display and against an Xvfb server. ScopedDisplay sets DISPLAY for one test, then
 * restores the old value or removes it.
 */
#include "Platform/HotKeys.h"

#include "Support/Xvfb.h"

#include <gtest/gtest.h>
// After gtest: X11's macros (None, Bool) clash with it.
#include <X11/keysym.h>
#include <cstdlib>

using namespace ulmar;
using platform::HotKeys;

namespace {

// Records whether DISPLAY was set at all, so the destructor can remove it instead of leaving an
// empty value.
struct ScopedDisplay {
    std::string previous;
    bool had;
    explicit ScopedDisplay(const std::string& name) {
        const char* value = std::getenv("DISPLAY");
        had = value != nullptr;
        if (value) previous = value;
        setenv("DISPLAY", name.c_str(), 1);
    }
    ~ScopedDisplay() {
        if (had)
            setenv("DISPLAY", previous.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
};

} // namespace

TEST(HotKeys, TheOtherPlatformsKeyCodesMapToKeysAndModifiers) {
    struct Case {
        std::uint16_t code;
        std::uint32_t mask;
        std::optional<HotKeys::Combo> combo;
    } cases[] = {
        {45, 6144, HotKeys::Combo{XK_n, HotKeys::control | HotKeys::option}},
        {45, 2304, HotKeys::Combo{XK_n, HotKeys::command | HotKeys::option}},
        {49, 6144, HotKeys::Combo{XK_space, HotKeys::control | HotKeys::option}},
        {0, 512, HotKeys::Combo{XK_a, HotKeys::shift}},
        {10, 6144, std::nullopt}, // a key without an entry
    };
    for (const auto& c : cases)
        EXPECT_EQ(HotKeys::fromVirtualKey(c.code, c.mask), c.combo) << c.code;
}

TEST(HotKeys, WithoutADisplayNothingRegisters) {
    // With an empty DISPLAY, registration fails, the descriptor is -1 and dispatch must still
    // return without error.
    ScopedDisplay none("");
    platform::X11HotKeys keys;
    EXPECT_FALSE(keys.registerHotKey({XK_n, HotKeys::control}, {1, 2}));
    EXPECT_EQ(keys.eventDescriptor(), -1);
    keys.dispatch();
}

TEST(HotKeys, KeysAnotherProgramHoldsAreRefusedUntilItLetsGo) {
    test::XvfbServer server;
    if (!server.running()) GTEST_SKIP() << "no Xvfb";
    ScopedDisplay display(server.name());
    platform::X11HotKeys first, second;
    HotKeys::Combo combo{XK_n, HotKeys::control | HotKeys::option};

    // While first holds this combination, second cannot register the same one.
    auto held = first.registerHotKey(combo, {0x4b56524d, 0x4b4f564c});
    ASSERT_TRUE(held);
    EXPECT_GE(first.eventDescriptor(), 0);
    EXPECT_FALSE(second.registerHotKey(combo, {1, 1}));
    // Other modifiers with the same key are another hot key.
    EXPECT_TRUE(second.registerHotKey({XK_n, HotKeys::command | HotKeys::option}, {1, 2}));

    // Once first releases the key, the same combination registers for second.
    first.unregisterHotKey(*held);
    EXPECT_TRUE(second.registerHotKey(combo, {1, 1}));
}
