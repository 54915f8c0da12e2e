/*
 * Answers questions about sound devices, audio-using programs and cameras by asking the passed
 * System on every call, holding no state of its own. all builds the device list; devices and
 * microphonesInUse filter such a list, and anyMicrophoneInUse chains all into microphonesInUse.
 * Values that cannot be read become neutral answers through value_or or empty results. Mute
 * changes are confirmed by reading the state back.
 */
#include "BrennCore/Audio/AudioDevices.h"

#include "Platform/Text.h"

#include <algorithm>

namespace ulmar::AudioDevices {

namespace {

using Scope = System::Scope;

// A channel count that cannot be read counts the same as zero channels.
bool hasChannels(System& system, std::uint32_t id, Scope scope) {
    auto channels = system.channels(id, scope);
    return channels && *channels > 0;
}

// An unreadable transport, stored as 0, is still choosable.
bool choosable(std::uint32_t transport) {
    return transport != System::virtualDevice && transport != System::aggregate;
}

Scope scopeOf(Direction direction) {
    return direction == Direction::output ? Scope::output : Scope::input;
}

} // namespace

std::vector<AudioDevice> all(System& system) {
    std::vector<AudioDevice> result;
    auto ids = system.devices();
    if (!ids) return result;
    for (std::uint32_t id : *ids) {
        AudioDevice device;
        device.id = id;
        device.hasOutput = hasChannels(system, id, Scope::output);
        device.hasInput = hasChannels(system, id, Scope::input);
        // The name is read only for devices that have channels. A device with no name, or an empty
        // one, is left out, which keeps names non-empty in the list.
        if (!device.hasOutput && !device.hasInput) continue;
        auto name = system.name(id);
        if (!name || name->empty()) continue;
        device.name = std::move(*name);
        device.transport = system.transport(id).value_or(0);
        result.push_back(std::move(device));
    }
    return result;
}

std::vector<AudioDevice> devices(Direction direction, const std::vector<AudioDevice>& list) {
    std::vector<AudioDevice> result;
    for (const auto& device : list) {
        bool has = direction == Direction::output ? device.hasOutput : device.hasInput;
        if (has && choosable(device.transport)) result.push_back(device);
    }
    // The sort is stable, so devices whose names compare equal keep the system's order.
    std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
        return text::compareLocalizedStandard(a.name, b.name) < 0;
    });
    return result;
}

std::optional<std::uint32_t> defaultDevice(System& system, Direction direction) {
    return system.defaultDevice(scopeOf(direction));
}

bool setDefaultDevice(System& system, std::uint32_t id, Direction direction) {
    return system.setDefaultDevice(id, scopeOf(direction));
}

std::vector<AudioDevice> microphonesInUse(System& system, const std::vector<AudioDevice>& list) {
    std::vector<AudioDevice> result;
    for (const auto& device : list) {
        if (!device.hasInput || !choosable(device.transport)) continue;
        if (system.running(device.id).value_or(false)) result.push_back(device);
    }
    return result;
}

bool anyMicrophoneInUse(System& system) {
    return !microphonesInUse(system, all(system)).empty();
}

std::vector<std::string> inputUsers(System& system, std::map<std::string, std::string>* names) {
    std::vector<std::string> result;
    auto processes = system.processes();
    if (!processes) return result;
    for (const auto& process : *processes) {
        if (!process.runsInput.value_or(false)) continue;
        if (!process.bundleID || process.bundleID->empty()) continue;
        // A linear search keeps each identifier once, in order of first appearance. emplace keeps
        // the first name seen for an identifier when several processes share it.
        if (std::find(result.begin(), result.end(), *process.bundleID) == result.end())
            result.push_back(*process.bundleID);
        if (names && process.name && !process.name->empty())
            names->emplace(*process.bundleID, *process.name);
    }
    return result;
}

bool canMute(System& system, std::uint32_t id) {
    return system.hasMute(id) && system.muteSettable(id).value_or(false);
}

std::optional<bool> isMuted(System& system, std::uint32_t id) {
    if (!system.hasMute(id)) return std::nullopt;
    return system.mute(id);
}

// Nothing is written when mute is not settable. After a write the state is read back, so an
// unreadable state, or one that differs from the wanted one, gives false.
bool setMuted(System& system, std::uint32_t id, bool muted) {
    if (!canMute(system, id)) return false;
    if (!system.setMute(id, muted)) return false;
    auto now = isMuted(system, id);
    return now && *now == muted;
}

bool cameraInUse(System& system) {
    auto cameras = system.cameras();
    if (!cameras) return false;
    for (auto camera : *cameras)
        if (system.cameraRunning(camera).value_or(false)) return true;
    return false;
}

// Either of the two Bluetooth transport codes matches; every other code, including 0, does not.
bool isBluetooth(std::uint32_t transport) {
    return transport == System::bluetooth || transport == System::bluetoothLE;
}

} // namespace ulmar::AudioDevices
