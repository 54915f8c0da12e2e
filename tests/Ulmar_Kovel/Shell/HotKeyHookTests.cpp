#include "BrennCore/Store/Executor.h"
#include "Platform/Fakes/FakeHotKeys.h"
#include "Ulmar_Kovel/Shell/HotKeyHook.h"

#include <gtest/gtest.h>
#include <vector>

using namespace ulmar;

TEST(HotKeyHook, InstallsOnceAndPressesReachTheLatestCallbackLater) {
    platform::FakeHotKeys keys;
    ManualExecutor main;
    HotKeyHook hook(keys, main);
    platform::HotKeys::Combo combo{'n', platform::HotKeys::control | platform::HotKeys::option};
    ASSERT_TRUE(keys.registerHotKey(combo, {0x4b56524d, 0x4b4f564c}));

    std::vector<std::string> calls;
    hook.install([&](std::uint32_t id) { calls.push_back("first " + std::to_string(id)); });
    hook.install([&](std::uint32_t id) { calls.push_back("second " + std::to_string(id)); });
    EXPECT_EQ(keys.handlersSet, 1);

    keys.press(combo);
    keys.dispatch();
    EXPECT_TRUE(calls.empty()); // queued, not run inside the key layer
    main.runUntilIdle();
    EXPECT_EQ(calls, std::vector<std::string>{"second " + std::to_string(0x4b4f564c)});

    // A press queued while the callback is replaced goes to the one stored when it runs.
    keys.press(combo);
    keys.dispatch();
    hook.install([&](std::uint32_t) { calls.push_back("third"); });
    main.runUntilIdle();
    EXPECT_EQ(calls.back(), "third");
}
