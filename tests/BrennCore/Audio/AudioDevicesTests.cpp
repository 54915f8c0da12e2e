/*
 * Checks AudioDevices against FakeAudioSystem: which devices are listed and in what order, which
 * are offered for output and input, and which microphones and programs count as in use. It also
 * covers how mute and defaults are written and when a camera counts as running. Each test fills a
 * fake, calls AudioDevices and compares ids or results.
 */
#include "BrennCore/Audio/AudioDevices.h"
#include "Platform/Fakes/FakeAudioSystem.h"

#include <gtest/gtest.h>

namespace ulmar {
namespace {

using platform::AudioSystem;
using platform::FakeAudioSystem;
using Direction = AudioDevices::Direction;

// Makes a fake device with a name and channel counts, USB unless another transport is passed;
// tests then reset single fields to make them unreadable.
FakeAudioSystem::Device device(const char* name, std::uint32_t out, std::uint32_t in,
                               std::uint32_t transport = AudioSystem::usb) {
    FakeAudioSystem::Device d;
    d.name = name;
    d.outputChannels = out;
    d.inputChannels = in;
    d.transport = transport;
    return d;
}

// Keeps the list's order, so the assertions check order as well as membership.
std::vector<std::uint32_t> ids(const std::vector<AudioDevice>& list) {
    std::vector<std::uint32_t> result;
    for (const auto& d : list)
        result.push_back(d.id);
    return result;
}

TEST(AudioDevices, AllSkipsDevicesWithoutChannelsOrNameAndKeepsSystemOrder) {
    FakeAudioSystem system;
    system.add(7, device("Speakers", 2, 0));
    system.add(3, device("Silent", 0, 0));
    auto unnamed = device("", 2, 0);
    system.add(4, unnamed);
    auto nameless = device("x", 2, 0);
    nameless.name.reset();
    system.add(5, nameless);
    auto broken = device("Broken channels", 0, 0);
    broken.outputChannels.reset();
    broken.inputChannels = 1;
    system.add(6, broken);
    auto noTransport = device("Headset", 2, 1);
    noTransport.transport.reset();
    system.add(1, noTransport);

    // Ids 3 (no channels), 4 (empty name) and 5 (no name) are dropped; 6 stays as input-only
    // despite its unreadable output count, and the list follows the order of adding, not the ids.
    auto all = AudioDevices::all(system);
    ASSERT_EQ(ids(all), (std::vector<std::uint32_t>{7, 6, 1}));
    EXPECT_EQ(all[0], (AudioDevice{7, "Speakers", true, false, AudioSystem::usb}));
    EXPECT_EQ(all[1], (AudioDevice{6, "Broken channels", false, true, AudioSystem::usb}));
    // An unreadable transport comes back as 0 instead of dropping the device.
    EXPECT_EQ(all[2].transport, 0u);
    EXPECT_TRUE(all[2].hasOutput && all[2].hasInput);
}

TEST(AudioDevices, UnreadableListGivesNothing) {
    FakeAudioSystem system;
    system.add(1, device("Speakers", 2, 0));
    // Resetting order makes the device list itself unreadable.
    system.order.reset();
    EXPECT_TRUE(AudioDevices::all(system).empty());
    EXPECT_FALSE(AudioDevices::anyMicrophoneInUse(system));
}

TEST(AudioDevices, ChoosableDevicesLeaveOutVirtualAndAggregateAndSortInFileManagerOrder) {
    FakeAudioSystem system;
    system.add(1, device("mic 10", 0, 1));
    system.add(2, device("Combined", 2, 2, AudioSystem::aggregate));
    system.add(3, device("Mic 2", 0, 1));
    system.add(4, device("Null output", 2, 0, AudioSystem::virtualDevice));
    system.add(5, device("headset", 2, 1, AudioSystem::bluetooth));
    auto all = AudioDevices::all(system);
    EXPECT_EQ(all.size(), 5u); // the aggregate is a device all the same

    // Output offers only the Bluetooth headset: the aggregate and the virtual device are left out,
    // and 1 and 3 have no output channels. In the input list, "headset" comes before "Mic 2",
    // which comes before "mic 10" because 2 is less than 10.
    EXPECT_EQ(ids(AudioDevices::devices(Direction::output, all)), (std::vector<std::uint32_t>{5}));
    // Case does not matter; digits compare by value; a two-way headset is in both lists.
    EXPECT_EQ(ids(AudioDevices::devices(Direction::input, all)),
              (std::vector<std::uint32_t>{5, 3, 1}));
}

TEST(AudioDevices, MicrophonesInUseAreRunningChoosableInputs) {
    FakeAudioSystem system;
    auto running = [](FakeAudioSystem::Device d, std::optional<bool> state) {
        d.running = state;
        return d;
    };
    system.add(1, running(device("Speakers", 2, 0), true));
    system.add(2, running(device("Webcam mic", 0, 1), true));
    system.add(3, running(device("Loopback", 0, 2, AudioSystem::virtualDevice), true));
    system.add(4, running(device("Aggregate", 0, 2, AudioSystem::aggregate), true));
    system.add(5, running(device("Idle mic", 0, 1), false));
    system.add(6, running(device("Unreadable mic", 0, 1), std::nullopt));
    system.add(7, running(device("Headset", 2, 1, AudioSystem::bluetooth), true));

    auto all = AudioDevices::all(system);
    // Only 2 and 7 count: 1 has no input, 3 and 4 are virtual and aggregate, 5 is idle and 6's
    // state cannot be read.
    EXPECT_EQ(ids(AudioDevices::microphonesInUse(system, all)), (std::vector<std::uint32_t>{2, 7}));
    EXPECT_TRUE(AudioDevices::anyMicrophoneInUse(system));
}

TEST(AudioDevices, InputUsersAreRunningProgramsOnceEach) {
    FakeAudioSystem system;
    system.processList = std::vector<AudioSystem::Process>{
        {true, "org.example.Call", "Call"},  {true, "org.example.Call", "Call"},
        {false, "org.example.Idle", "Idle"}, {std::nullopt, "org.example.Unknown", "?"},
        {true, std::nullopt, "Anonymous"},   {true, "", "Empty"},
        {true, "recorder", std::nullopt}};
    std::map<std::string, std::string> names;
    // Only programs known to be running with a nonempty id count, each once: the duplicate Call
    // appears once and "recorder" is kept without a name, while the names map gets only ids that
    // have names.
    EXPECT_EQ(AudioDevices::inputUsers(system, &names),
              (std::vector<std::string>{"org.example.Call", "recorder"}));
    EXPECT_EQ(names, (std::map<std::string, std::string>{{"org.example.Call", "Call"}}));

    system.processList.reset();
    EXPECT_TRUE(AudioDevices::inputUsers(system).empty());
}

TEST(AudioDevices, MuteIsSetOnlyWhereSettableAndCheckedByReadingBack) {
    FakeAudioSystem system;
    auto mic = device("Mic", 0, 1);
    mic.hasMute = true;
    system.add(1, mic);
    auto fixed = mic;
    fixed.muteSettable = false;
    system.add(2, fixed);
    auto stubborn = mic;
    stubborn.muteIgnoresWrites = true;
    system.add(3, stubborn);
    auto failing = mic;
    failing.muteWriteFails = true;
    system.add(4, failing);
    system.add(5, device("No mute", 0, 1));

    // canMute needs a mute control that is also settable; isMuted is nullopt for a device with no
    // mute at all.
    EXPECT_TRUE(AudioDevices::canMute(system, 1));
    EXPECT_FALSE(AudioDevices::canMute(system, 2));
    EXPECT_FALSE(AudioDevices::canMute(system, 5));
    EXPECT_EQ(AudioDevices::isMuted(system, 1), false);
    EXPECT_EQ(AudioDevices::isMuted(system, 5), std::nullopt);

    // setMuted succeeds only when reading back gives the requested value: device 3 accepts the
    // write yet stays unmuted and 4's write fails, so both return false; muteWrites shows that
    // device 2 was never written.
    EXPECT_TRUE(AudioDevices::setMuted(system, 1, true));
    EXPECT_EQ(AudioDevices::isMuted(system, 1), true);
    // A mute that cannot be set is not written at all.
    EXPECT_FALSE(AudioDevices::setMuted(system, 2, true));
    EXPECT_FALSE(AudioDevices::setMuted(system, 3, true)); // accepted, but still unmuted
    EXPECT_FALSE(AudioDevices::setMuted(system, 4, true));
    EXPECT_EQ(system.muteWrites,
              (std::vector<std::pair<std::uint32_t, bool>>{{1, true}, {3, true}, {4, true}}));
}

TEST(AudioDevices, DefaultsAreReadAndSetPerDirection) {
    FakeAudioSystem system;
    EXPECT_EQ(AudioDevices::defaultDevice(system, Direction::output), std::nullopt);
    // Defaults are kept per direction, so setting the input leaves the output unset; refuseDefault
    // makes the set call fail.
    EXPECT_TRUE(AudioDevices::setDefaultDevice(system, 9, Direction::input));
    EXPECT_EQ(AudioDevices::defaultDevice(system, Direction::input), 9u);
    EXPECT_EQ(AudioDevices::defaultDevice(system, Direction::output), std::nullopt);
    system.refuseDefault = true;
    EXPECT_FALSE(AudioDevices::setDefaultDevice(system, 2, Direction::output));
}

TEST(AudioDevices, CameraInUseWhenAnyCameraRuns) {
    FakeAudioSystem system;
    // A camera counts only when its state reads true; an unreadable state or an unreadable camera
    // list gives false.
    EXPECT_FALSE(AudioDevices::cameraInUse(system)); // no camera at all
    system.cameraList = std::vector<std::uint32_t>{0, 1};
    system.cameraState[0] = std::nullopt; // unreadable
    EXPECT_FALSE(AudioDevices::cameraInUse(system));
    system.cameraState[1] = true;
    EXPECT_TRUE(AudioDevices::cameraInUse(system));
    system.cameraList.reset();
    EXPECT_FALSE(AudioDevices::cameraInUse(system));
}

} // namespace
} // namespace ulmar
