/*
 * Exercises the Linux audio backend: naming a device's transport from the sound server's facts,
 * finding cameras as numbered video nodes held open by another process, and giving no answer when
 * the server is missing or silent. Camera lookups read a given devices folder and proc folder, so
 * the tests build both in a temporary folder.
 */
#include "Platform/AudioSystem.h"

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ulmar::platform {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

TEST(LinuxAudioSystem, TransportKindsFromTheServersFacts) {
    using Facts = LinuxAudioSystem::DeviceFacts;
    struct Case {
        Facts facts;
        std::optional<std::uint32_t> transport;
    };
    // Bus and profile decide here: pci or internal gives built-in, a bap-sink profile gives
    // Bluetooth LE, null or combine sinks give virtual or aggregate, and an ALSA card with no bus
    // gives no code.
    const Case cases[] = {
        {{true, "module-alsa-card.c", "pci", "alsa", "sound", "", "", "internal"},
         AudioSystem::builtIn},
        {{true, "module-alsa-card.c", "usb", "alsa", "sound", "", "", ""}, AudioSystem::usb},
        {{true, "module-bluez5-device.c", "bluetooth", "bluez5", "sound", "", "a2dp_sink", ""},
         AudioSystem::bluetooth},
        {{true, "PipeWire", "bluetooth", "bluez5", "", "", "bap-sink", ""},
         AudioSystem::bluetoothLE},
        {{false, "module-null-sink.c", "", "", "abstract", "", "", ""}, AudioSystem::virtualDevice},
        {{false, "PipeWire", "", "", "", "support.null-audio-sink", "", ""},
         AudioSystem::virtualDevice},
        {{false, "module-combine-sink.c", "", "", "", "", "", ""}, AudioSystem::aggregate},
        {{false, "PipeWire", "", "", "", "combine-sink", "", ""}, AudioSystem::aggregate},
        {{true, "module-alsa-card.c", "", "alsa", "sound", "", "", ""}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinuxAudioSystem::transportCode(c.facts), c.transport) << c.facts.driver;
}

TEST(LinuxAudioSystem, CamerasAreVideoNodesHeldOpenByAnotherProcess) {
    TempFolder folder;
    fs::path dev = folder / "dev";
    fs::create_directories(dev);
    // Only names with digits after "video" count, and the result is sorted by number, so 2 comes
    // before 10.
    for (const char* name : {"video10", "video2", "video", "videoX", "vbi0"})
        folder.write("dev/" + std::string(name), "");
    EXPECT_EQ(cameraNodes(dev), (std::vector<AudioSystem::ObjectID>{2, 10}));
    EXPECT_TRUE(cameraNodes(folder / "missing").empty());

    fs::path proc = folder / "proc";
    // Makes the process's fd entry 7 a link to the target, the way an open file appears under
    // proc.
    auto holds = [&](const char* pid, const fs::path& target) {
        fs::create_directories(proc / pid / "fd");
        fs::create_symlink(target, proc / pid / "fd" / "7");
    };
    // A link to another file, an empty fd folder and an unreadable process all leave the node not
    // held.
    holds("100", "/dev/null");
    fs::create_directories(proc / "self" / "fd");
    fs::create_directories(proc / "200"); // another user's process: no readable fd folder
    EXPECT_EQ(nodeHeldOpen(proc, dev / "video2", 999), false);
    holds("300", dev / "video2");
    EXPECT_EQ(nodeHeldOpen(proc, dev / "video2", 999), true);
    // This program's own use does not count.
    EXPECT_EQ(nodeHeldOpen(proc, dev / "video2", 300), false);
    // Without a proc folder the answer is unknown, not false.
    EXPECT_EQ(nodeHeldOpen(folder / "no-proc", dev / "video2", 1), std::nullopt);

    LinuxAudioSystem system({.timeLimit = 1, .proc = proc, .devices = dev});
    EXPECT_EQ(system.cameras(), (std::vector<AudioSystem::ObjectID>{2, 10}));
    EXPECT_EQ(system.cameraRunning(2), true);
    EXPECT_EQ(system.cameraRunning(10), false);
}

void expectNeutralWithin(LinuxAudioSystem& system, double seconds) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(system.devices(), std::nullopt);
    EXPECT_EQ(system.defaultDevice(AudioSystem::Scope::output), std::nullopt);
    EXPECT_EQ(system.processes(), std::nullopt);
    // sourceBit marks the ID as a source, so these also cover the input side.
    EXPECT_FALSE(system.setMute(LinuxAudioSystem::sourceBit | 1, true));
    EXPECT_EQ(system.mute(LinuxAudioSystem::sourceBit | 1), std::nullopt);
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    EXPECT_LT(spent.count(), seconds);
}

TEST(LinuxAudioSystem, AbsentServerGivesNothing) {
    TempFolder folder;
    // The address names a socket that does not exist, so every request to the server fails to
    // connect.
    test::ScopedEnv address("PULSE_SERVER", "unix:" + (folder / "no-server").string());
    LinuxAudioSystem system({.timeLimit = 2});
    expectNeutralWithin(system, 5);
}

TEST(LinuxAudioSystem, HungServerGivesNothingWithinTheLimit) {
    TempFolder folder;
    std::string path = (folder / "pulse").string();
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Connections complete but no reply comes, so only the time limit can end each request.
    ASSERT_EQ(listen(listener, 16), 0); // accepted by the kernel, never answered
    {
        test::ScopedEnv server("PULSE_SERVER", "unix:" + path);
        LinuxAudioSystem system({.timeLimit = 0.3});
        // Five queries each bounded by 0.3 s give 1.5 s, and one more second is allowed for
        // overhead.
        expectNeutralWithin(system, 5 * 0.3 + 1);
    }
    // Closed only after the system's scope ends, so the server stays silent rather than gone for
    // the whole test.
    close(listener);
}

} // namespace
} // namespace ulmar::platform
