#pragma once

#include "Platform/AudioSystem.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ulmar {

/// One sound device as the panel lists it.
struct AudioDevice {
    std::uint32_t id = 0;
    std::string name; ///< never empty in a list made here
    bool hasOutput = false;
    bool hasInput = false;
    std::uint32_t transport = 0; ///< four-character code; 0 when none or unreadable

    bool operator==(const AudioDevice&) const = default;
};

/// Small stateless questions to the sound system and the cameras. Every call asks afresh and
/// never fails: what cannot be read gives the neutral answer.
namespace AudioDevices {

enum class Direction { output, input };

using System = platform::AudioSystem;

/// Every device with a name and at least one channel, in the system's order.
std::vector<AudioDevice> all(System& system);
/// The devices of the direction that a user may choose (no virtual or aggregate ones), sorted
/// by name in file-manager order.
std::vector<AudioDevice> devices(Direction direction, const std::vector<AudioDevice>& list);
std::optional<std::uint32_t> defaultDevice(System& system, Direction direction);
bool setDefaultDevice(System& system, std::uint32_t id, Direction direction);
/// The input devices of the list that some process runs now, in list order.
std::vector<AudioDevice> microphonesInUse(System& system, const std::vector<AudioDevice>& list);
bool anyMicrophoneInUse(System& system);
/// Identifiers of the programs that take audio input now, each once. With `names`, also the
/// name each program gave the sound system, where it gave one.
std::vector<std::string> inputUsers(System& system,
                                    std::map<std::string, std::string>* names = nullptr);
bool canMute(System& system, std::uint32_t id);
std::optional<bool> isMuted(System& system, std::uint32_t id);
/// True when the device afterwards reports the wanted state.
bool setMuted(System& system, std::uint32_t id, bool muted);
bool cameraInUse(System& system);

/// Transports whose devices' batteries the panel may show.
bool isBluetooth(std::uint32_t transport);

} // namespace AudioDevices

} // namespace ulmar
