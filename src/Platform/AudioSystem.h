#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ulmar::platform {

/// A four-character code as one number, the way transport kinds are stored.
constexpr std::uint32_t fourCharCode(const char (&c)[5]) {
    return std::uint32_t(std::uint8_t(c[0])) << 24 | std::uint32_t(std::uint8_t(c[1])) << 16 |
           std::uint32_t(std::uint8_t(c[2])) << 8 | std::uint32_t(std::uint8_t(c[3]));
}

/// The sound system and the cameras, asked one property at a time, the way the panel's
/// device algorithms expect: every read may fail on its own (nothing), and a property the
/// object does not have is told apart from one that cannot be read.
class AudioSystem {
public:
    using ObjectID = std::uint32_t;

    /// Transport kinds.
    static constexpr std::uint32_t builtIn = fourCharCode("bltn");
    static constexpr std::uint32_t usb = fourCharCode("usb ");
    static constexpr std::uint32_t pci = fourCharCode("pci ");
    static constexpr std::uint32_t hdmi = fourCharCode("hdmi");
    static constexpr std::uint32_t bluetooth = fourCharCode("blue");
    static constexpr std::uint32_t bluetoothLE = fourCharCode("blea");
    static constexpr std::uint32_t virtualDevice = fourCharCode("virt");
    static constexpr std::uint32_t aggregate = fourCharCode("grup");

    enum class Scope { output, input };

    /// One process that uses the sound system.
    struct Process {
        std::optional<bool> runsInput;       ///< nothing: the property is missing
        std::optional<std::string> bundleID; ///< the program's identifier
        std::optional<std::string> name;     ///< the name the program gave itself
    };

    virtual ~AudioSystem() = default;

    /// Every device, in the system's order; nothing when the list cannot be read.
    virtual std::optional<std::vector<ObjectID>> devices() = 0;
    /// The device's channels in one direction; nothing when they cannot be read.
    virtual std::optional<std::uint32_t> channels(ObjectID device, Scope scope) = 0;
    virtual std::optional<std::string> name(ObjectID device) = 0;
    /// Nothing when the device has no transport or it cannot be read.
    virtual std::optional<std::uint32_t> transport(ObjectID device) = 0;
    /// Nothing when there is no default or it cannot be read.
    virtual std::optional<ObjectID> defaultDevice(Scope scope) = 0;
    virtual bool setDefaultDevice(ObjectID device, Scope scope) = 0;
    /// Whether some process runs the device now; nothing when it cannot be told.
    virtual std::optional<bool> running(ObjectID device) = 0;
    /// Nothing when the list cannot be read.
    virtual std::optional<std::vector<Process>> processes() = 0;

    /// The input mute. `hasMute` false: no mute property; `muteSettable` nothing: the query failed.
    virtual bool hasMute(ObjectID device) = 0;
    virtual std::optional<bool> muteSettable(ObjectID device) = 0;
    virtual std::optional<bool> mute(ObjectID device) = 0;
    virtual bool setMute(ObjectID device, bool muted) = 0;

    /// The camera devices; nothing when the list cannot be read.
    virtual std::optional<std::vector<ObjectID>> cameras() = 0;
    /// Whether a process other than this one uses the camera; nothing when it cannot be read.
    virtual std::optional<bool> cameraRunning(ObjectID camera) = 0;
};

/// Linux: PulseAudio's client library (which PipeWire serves too) for the sound devices, each
/// sink and each non-monitor source one device; `/dev/video*` held open in `/proc/*/fd` for the
/// cameras. Every call asks afresh, bounded by `timeLimit` seconds; a server that does not
/// answer in time counts as no answer.
class LinuxAudioSystem final : public AudioSystem {
public:
    struct Options {
        double timeLimit = 2;
        std::filesystem::path proc = "/proc";
        std::filesystem::path devices = "/dev";
        std::string clientName = "Ulmar Kovel";
    };

    LinuxAudioSystem();
    explicit LinuxAudioSystem(Options options);
    ~LinuxAudioSystem() override;
    static LinuxAudioSystem& shared();

    std::optional<std::vector<ObjectID>> devices() override;
    std::optional<std::uint32_t> channels(ObjectID device, Scope scope) override;
    std::optional<std::string> name(ObjectID device) override;
    std::optional<std::uint32_t> transport(ObjectID device) override;
    std::optional<ObjectID> defaultDevice(Scope scope) override;
    bool setDefaultDevice(ObjectID device, Scope scope) override;
    std::optional<bool> running(ObjectID device) override;
    std::optional<std::vector<Process>> processes() override;
    bool hasMute(ObjectID device) override;
    std::optional<bool> muteSettable(ObjectID device) override;
    std::optional<bool> mute(ObjectID device) override;
    bool setMute(ObjectID device, bool muted) override;
    std::optional<std::vector<ObjectID>> cameras() override;
    std::optional<bool> cameraRunning(ObjectID camera) override;

    /// Sinks keep their index as id; sources get this bit added, so both fit one id space.
    static constexpr ObjectID sourceBit = 0x80000000u;

    /// How the server's device facts map to a transport code.
    struct DeviceFacts {
        bool hasCard = true;
        std::string driver;      ///< e.g. "module-alsa-card.c", "PipeWire"
        std::string bus;         ///< "device.bus"
        std::string api;         ///< "device.api"
        std::string deviceClass; ///< "device.class"
        std::string factory;     ///< "factory.name" or "node.name" (PipeWire)
        std::string profile;     ///< "bluetooth.protocol" or "api.bluez5.profile"
        std::string formFactor;  ///< "device.form_factor"
    };
    static std::optional<std::uint32_t> transportCode(const DeviceFacts& facts);

    struct Device;
    struct Snapshot;

private:
    std::optional<Snapshot> read();
    std::optional<Device> device(ObjectID id);
    Options options_;
    std::mutex mutex_;
    std::unique_ptr<Snapshot> snapshot_; ///< the devices as the last list read found them
};

/// The camera nodes of a devices folder (`video0`, `video1` ... as 0, 1 ...), in number order.
std::vector<AudioSystem::ObjectID> cameraNodes(const std::filesystem::path& devices);
/// Whether a process of the folder other than `self` holds the node open.
std::optional<bool> nodeHeldOpen(const std::filesystem::path& proc,
                                 const std::filesystem::path& node, int self);

} // namespace ulmar::platform
