/*
 * A test double for AudioSystem that takes every answer from public fields. Devices sit in table
 * by id, while order is exactly what devices() returns. add keeps the two in step, but a test may
 * change either alone. An unset optional makes the matching read fail, and an id missing from
 * table fails every per-device read. Mute writes are logged in muteWrites before any check, so
 * failed and ignored writes appear too. processes() counts its calls in processReads.
 */
#pragma once

#include "Platform/AudioSystem.h"

#include <map>
#include <vector>

namespace ulmar::platform {

/// A sound system made of plain fields; every read can be made to fail on its own.
class FakeAudioSystem final : public AudioSystem {
public:
    struct Device {
        // Defaults describe a stopped device with zero channels, no name and no transport; set a
        // field to nothing to make that read fail.
        std::optional<std::uint32_t> outputChannels = 0; ///< nothing: the read fails
        std::optional<std::uint32_t> inputChannels = 0;
        std::optional<std::string> name;
        std::optional<std::uint32_t> transport;
        std::optional<bool> running = false;
        bool hasMute = false;
        std::optional<bool> muteSettable = true;
        std::optional<bool> muted = false;
        bool muteWriteFails = false;
        bool muteIgnoresWrites = false; ///< accepts a write but keeps its state
    };

    // Starts as an empty list; set to nothing to make devices() fail, after which add no longer
    // appends.
    std::optional<std::vector<ObjectID>> order = std::vector<ObjectID>{}; ///< the device list
    std::map<ObjectID, Device> table;
    std::optional<ObjectID> defaultOutput, defaultInput;
    bool refuseDefault = false;
    std::optional<std::vector<Process>> processList = std::vector<Process>{};
    std::optional<std::vector<ObjectID>> cameraList = std::vector<ObjectID>{};
    std::map<ObjectID, std::optional<bool>> cameraState;

    std::vector<std::pair<ObjectID, bool>> muteWrites; ///< every write, in order
    int processReads = 0;

    /// Adds a device at the end of the system's order.
    Device& add(ObjectID id, Device device) {
        if (order) order->push_back(id);
        // Returns a reference into table, so a test can keep adjusting the stored device.
        return table[id] = std::move(device);
    }

    std::optional<std::vector<ObjectID>> devices() override { return order; }
    std::optional<std::uint32_t> channels(ObjectID id, Scope scope) override {
        auto it = table.find(id);
        if (it == table.end()) return std::nullopt;
        return scope == Scope::output ? it->second.outputChannels : it->second.inputChannels;
    }
    std::optional<std::string> name(ObjectID id) override {
        auto it = table.find(id);
        return it == table.end() ? std::nullopt : it->second.name;
    }
    std::optional<std::uint32_t> transport(ObjectID id) override {
        auto it = table.find(id);
        return it == table.end() ? std::nullopt : it->second.transport;
    }
    std::optional<ObjectID> defaultDevice(Scope scope) override {
        return scope == Scope::output ? defaultOutput : defaultInput;
    }
    bool setDefaultDevice(ObjectID id, Scope scope) override {
        if (refuseDefault) return false;
        (scope == Scope::output ? defaultOutput : defaultInput) = id;
        return true;
    }
    std::optional<bool> running(ObjectID id) override {
        auto it = table.find(id);
        return it == table.end() ? std::nullopt : it->second.running;
    }
    std::optional<std::vector<Process>> processes() override {
        ++processReads;
        return processList;
    }
    bool hasMute(ObjectID id) override {
        auto it = table.find(id);
        return it != table.end() && it->second.hasMute;
    }
    std::optional<bool> muteSettable(ObjectID id) override {
        auto it = table.find(id);
        return it == table.end() ? std::nullopt : it->second.muteSettable;
    }
    std::optional<bool> mute(ObjectID id) override {
        auto it = table.find(id);
        // A device without mute reads as a failure even if muted holds a value.
        if (it == table.end() || !it->second.hasMute) return std::nullopt;
        return it->second.muted;
    }
    bool setMute(ObjectID id, bool muted) override {
        muteWrites.emplace_back(id, muted);
        auto it = table.find(id);
        if (it == table.end() || it->second.muteWriteFails) return false;
        // With muteIgnoresWrites the write reports success but muted keeps its old value, so a
        // read afterwards shows the unchanged state.
        if (!it->second.muteIgnoresWrites) it->second.muted = muted;
        return true;
    }
    std::optional<std::vector<ObjectID>> cameras() override { return cameraList; }
    std::optional<bool> cameraRunning(ObjectID camera) override {
        auto it = cameraState.find(camera);
        // A camera missing from cameraState reads as not running; only an entry holding nothing
        // makes the read fail.
        return it == cameraState.end() ? std::optional<bool>(false) : it->second;
    }
};

} // namespace ulmar::platform
