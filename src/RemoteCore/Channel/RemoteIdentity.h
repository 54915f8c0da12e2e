#pragma once

#include "BrennCore/Store/Bytes.h"
#include "BrennCore/Store/Clock.h"
#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"
#include "Platform/Crypto.h"
#include "Platform/Files.h"
#include "Platform/HostName.h"
#include "RemoteCore/Channel/PairingInfo.h"
#include "RemoteCore/Channel/SecureChannel.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar {

/// What makes this machine a remote-access endpoint, kept in one folder of small owner-only
/// files: its keys, id, relay token, on switch, open pairing, paired devices, allow-lists and
/// the runner's lending settings. Every operation reads its files anew and writes whole files;
/// none reports a failure, each falls back as documented.
class RemoteIdentity {
public:
    struct Device {
        std::string name;
        Bytes key; ///< the device's 32-byte static public key
        Date added;
        std::optional<Date> lastSeen;
        ULMAR_RECORD(Device, name, key, added, lastSeen)
        /// base64url of the key.
        std::string id() const;
    };
    struct Pairing {
        std::string code;
        Date expires;
        ULMAR_RECORD(Pairing, code, expires)
    };
    struct RunnerSettingsFile {
        std::optional<std::int64_t> idleMinutes;
        std::optional<std::int64_t> guestCeilingMB;
        ULMAR_RECORD(RunnerSettingsFile, idleMinutes, guestCeilingMB)
    };

    /// The file access the store goes through; tests inject failures here.
    struct FileLayer {
        std::function<platform::FileRead(const std::filesystem::path&)> read;
        std::function<bool(const std::filesystem::path&, std::string_view, platform::AtomicWrite)>
            write;
        static FileLayer system();
    };

    /// The companion program's folder: <Application Support>/UlmarBrenn/remote.
    static std::filesystem::path defaultFolder();
    /// This program's folder: <Application Support>/UlmarKovel/link.
    static std::filesystem::path panelFolder();

    static constexpr std::string_view pairingAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    static constexpr std::int64_t defaultGuestCeilingMB = 6144;
    static constexpr double pairingLifetime = 600;

    /// The process's store on the default folder, the system clock and host names.
    static RemoteIdentity& shared();
    RemoteIdentity(std::filesystem::path defaultFolder, const Clock& clock,
                   const platform::HostNames& hostNames, FileLayer files = FileLayer::system());

    std::optional<std::filesystem::path> folderOverride() const;
    void setFolderOverride(std::optional<std::filesystem::path> folder);
    std::filesystem::path folder() const;
    std::filesystem::path path(std::string_view name) const;
    /// Creates the folder (0700) when missing; failures ignored.
    void ensureFolder() const;
    /// The standard write: whole, atomic, 0600 from the first byte; failures ignored.
    void write(std::string_view bytes, std::string_view name) const;

    std::string macName() const;

    bool enabled() const;
    void setEnabled(bool on) const;

    /// The stored key, or a new one stored in place of a missing or invalid file. Nothing when
    /// the file exists but cannot be read: it is kept, and the caller refuses the handshake.
    std::optional<NoiseIK::PrivateKey> loadKey(std::string_view name) const;
    std::optional<NoiseIK::PrivateKey> identityKey() const { return loadKey("identity.key"); }
    std::optional<NoiseIK::PrivateKey> viewerKey() const { return loadKey("viewer.key"); }
    /// As `loadKey`: nothing when "mac-id" exists but cannot be read.
    std::optional<std::string> macID() const;
    std::optional<std::string> relayToken() const;

    /// Opens a new pairing (replacing any other); nothing when the identity key is unreadable.
    std::optional<PairingInfo> startPairing() const;
    void clearPairing() const;
    bool hasOpenPairing() const;

    std::vector<Device> devices() const;
    void saveDevices(const std::vector<Device>& devices) const;
    /// A paired device, or an unknown one presenting the open pairing code in time.
    bool admit(std::string_view key, const RemoteHello& hello) const;
    void unpair(std::string_view deviceID) const;
    std::string deviceName(std::string_view key) const;

    std::set<std::string> allowed(std::string_view file) const;
    bool isAllowed(std::string_view id, std::string_view file) const;
    bool isAllowedKey(std::string_view key, std::string_view file) const;
    void setAllowed(std::string_view id, bool on, std::string_view file) const;
    std::set<std::string> screenAllowed() const { return allowed("screen.json"); }
    bool isScreenAllowed(std::string_view id) const { return isAllowed(id, "screen.json"); }
    bool isScreenAllowedKey(std::string_view key) const { return isAllowedKey(key, "screen.json"); }
    void setScreenAllowed(std::string_view id, bool on) const { setAllowed(id, on, "screen.json"); }
    std::set<std::string> runnerAllowed() const { return allowed("runner.json"); }
    bool isRunnerAllowed(std::string_view id) const { return isAllowed(id, "runner.json"); }
    bool isRunnerAllowedKey(std::string_view key) const { return isAllowedKey(key, "runner.json"); }
    void setRunnerAllowed(std::string_view id, bool on) const { setAllowed(id, on, "runner.json"); }

    RunnerSettingsFile runnerSettings() const;
    std::int64_t idleMinutes() const;
    void setIdleMinutes(std::int64_t minutes) const;
    std::int64_t guestCeilingMB() const;
    void setGuestCeilingMB(std::int64_t megabytes) const;

private:
    /// The file's bytes; `usable` false when it exists but cannot be read (keep it).
    struct Read {
        std::optional<std::string> content;
        bool usable = true;
    };
    Read read(std::string_view name) const;
    /// Reads a stored text, or makes and stores one when missing or invalid, under the lock.
    std::optional<std::string> storedOrNew(std::string_view name,
                                           const std::function<bool(std::string_view)>& valid,
                                           const std::function<std::string()>& make) const;
    std::optional<Pairing> pairing() const;
    template <class T> void writeJson(const T& value, std::string_view name) const;

    std::filesystem::path defaultFolder_;
    const Clock& clock_;
    const platform::HostNames& hostNames_;
    FileLayer files_;
    mutable std::mutex overrideLock_;
    std::optional<std::filesystem::path> folderOverride_;
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::RemoteIdentity::Device)
ULMAR_CODING_EXTERN(ulmar::RemoteIdentity::Pairing)
ULMAR_CODING_EXTERN(ulmar::RemoteIdentity::RunnerSettingsFile)
