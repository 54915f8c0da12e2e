/*
 * Keeps this machine's remote-access identity as small files in one folder, reached through a
 * FileLayer so tests can replace the disk. Each query reads its file anew and each write replaces
 * a whole file atomically with mode 0600, so nothing is cached but the folder override. Keys, the
 * id and the relay token come from storedOrNew, which creates a value only when the file is
 * missing or invalid, never when it exists but cannot be read. Device-list edits and
 * create-if-missing share one process-wide lock, and admit links the open pairing code to the
 * device list.
 */
#include "RemoteCore/Channel/RemoteIdentity.h"
#include "BrennCore/Store/JsonCoding.h"

#include "Platform/Folders.h"
#include "Platform/SecureRandom.h"
#include "Platform/Text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

namespace ulmar {

namespace fs = std::filesystem;

namespace {

// Our files are small; anything larger is not ours.
constexpr std::size_t fileLimit = 4u << 20;

/// The one lock of the process around device-list edits and create-if-missing.
std::mutex& identityLock() {
    // A function-local static, built on first use, so it exists before any caller locks it.
    static std::mutex lock;
    return lock;
}

bool validUTF8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();)
        if (!text::decodeScalar(text, i)) return false;
    return true;
}

template <class T> std::optional<T> decodeFile(const std::optional<std::string>& content) {
    if (!content) return std::nullopt;
    // Missing content, text that is not JSON within wireDepth, or JSON of the wrong shape all give
    // nothing.
    auto json = json::parse(*content, wireDepth);
    if (!json) return std::nullopt;
    return wireCoder.decodeJson<T>(*json);
}

std::string randomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    platform::secureRandomBytes(std::as_writable_bytes(std::span(bytes.data(), bytes.size())));
    return bytes;
}

} // namespace

std::string RemoteIdentity::Device::id() const {
    // The same text the allow-lists and unpair use, so ids compare directly.
    return base64URLString(key.value);
}

RemoteIdentity::FileLayer RemoteIdentity::FileLayer::system() {
    // Reads are given the fileLimit cap.
    return {[](const fs::path& file) { return platform::readFileReporting(file, fileLimit); },
            [](const fs::path& file, std::string_view bytes, platform::AtomicWrite options) {
                return platform::writeFileAtomically(file, bytes, std::move(options));
            }};
}

fs::path RemoteIdentity::defaultFolder() {
    return platform::applicationSupportFolder() / "UlmarBrenn" / "remote";
}

fs::path RemoteIdentity::panelFolder() {
    return platform::applicationSupportFolder() / "UlmarKovel" / "link";
}

RemoteIdentity& RemoteIdentity::shared() {
    // Built on the first call and shared by every later caller.
    static RemoteIdentity identity(defaultFolder(), Clock::system(),
                                   platform::HostNames::system());
    return identity;
}

RemoteIdentity::RemoteIdentity(fs::path defaultFolder, const Clock& clock,
                               const platform::HostNames& hostNames, FileLayer files)
    : defaultFolder_(std::move(defaultFolder)), clock_(clock), hostNames_(hostNames),
      files_(std::move(files)) {}

std::optional<fs::path> RemoteIdentity::folderOverride() const {
    std::lock_guard guard(overrideLock_);
    // Returned by copy under the lock, so a concurrent setFolderOverride cannot change it during
    // use.
    return folderOverride_;
}

void RemoteIdentity::setFolderOverride(std::optional<fs::path> folder) {
    std::lock_guard guard(overrideLock_);
    folderOverride_ = std::move(folder);
}

fs::path RemoteIdentity::folder() const {
    // Resolved on each call, so a new override applies to the next file operation.
    return folderOverride().value_or(defaultFolder_);
}

fs::path RemoteIdentity::path(std::string_view name) const {
    return folder() / std::string(name);
}

void RemoteIdentity::ensureFolder() const {
    platform::createFolders(folder(), 0700);
}

void RemoteIdentity::write(std::string_view bytes, std::string_view name) const {
    ensureFolder();
    // Owner-only from the first byte, also when replacing a file of other permissions.
    platform::AtomicWrite options;
    options.mode = 0600;
    options.keepMode = false;
    files_.write(path(name), bytes, std::move(options));
}

template <class T> void RemoteIdentity::writeJson(const T& value, std::string_view name) const {
    write(wireCoder.encode(value).value_or(std::string()), name);
}

RemoteIdentity::Read RemoteIdentity::read(std::string_view name) const {
    auto result = files_.read(path(name));
    if (result.content) return {std::move(result.content), true};
    // Missing, oversized or not a file: no content to keep. Any other error keeps the file.
    bool usable = result.error == ENOENT || result.error == EFBIG || result.error == ENOTDIR;
    // Example: a permission error gives no content and usable false, so storedOrNew keeps the file
    // and returns nothing.
    return {std::nullopt, usable};
}

std::string RemoteIdentity::macName() const {
    return platform::localizedHostName(hostNames_);
}

bool RemoteIdentity::enabled() const {
    std::error_code error;
    // The file's presence is the switch; an error while checking counts as off.
    return fs::exists(path("enabled"), error);
}

void RemoteIdentity::setEnabled(bool on) const {
    if (on) {
        // An empty file is enough.
        write({}, "enabled");
    } else {
        std::error_code error;
        fs::remove(path("enabled"), error);
    }
}

std::optional<std::string>
RemoteIdentity::storedOrNew(std::string_view name,
                            const std::function<bool(std::string_view)>& valid,
                            const std::function<std::string()>& make) const {
    // Held across read and write so two callers cannot each create and store a different value.
    std::lock_guard guard(identityLock());
    auto stored = read(name);
    // Valid stored text wins. Readable but invalid text, such as a 31-byte key file, is replaced.
    if (stored.content && valid(*stored.content)) return stored.content;
    if (!stored.usable) return std::nullopt;
    std::string made = make();
    write(made, name);
    return made;
}

std::optional<NoiseIK::PrivateKey> RemoteIdentity::loadKey(std::string_view name) const {
    auto raw = storedOrNew(
        name, [](std::string_view bytes) { return bytes.size() == platform::crypto::x25519KeySize; },
        [] { return NoiseIK::PrivateKey::generate().raw(); });
    if (!raw) return std::nullopt;
    try {
        // A 32-byte value that the crypto layer still rejects gives nothing and leaves the file in
        // place.
        return NoiseIK::PrivateKey::fromRaw(*raw);
    } catch (const platform::crypto::CryptoError&) {
        return std::nullopt;
    }
}

std::optional<std::string> RemoteIdentity::macID() const {
    return storedOrNew(
        "mac-id", [](std::string_view text) { return !text.empty() && validUTF8(text); },
        [] {
            // The first 12 characters of a new UUID, lowercased.
            std::string id = platform::newUUID().substr(0, 12);
            std::transform(id.begin(), id.end(), id.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return id;
        });
}

std::optional<std::string> RemoteIdentity::relayToken() const {
    // 32 random bytes give 43 characters, above the 32 the check requires.
    return storedOrNew(
        "relay-token",
        [](std::string_view text) { return validUTF8(text) && text::characterCount(text) >= 32; },
        [] { return base64URLString(randomBytes(32)); });
}

std::optional<PairingInfo> RemoteIdentity::startPairing() const {
    auto key = identityKey();
    auto id = macID();
    // If either is missing, the call stops before any pairing file is written.
    if (!key || !id) return std::nullopt;
    // 32 letters: a byte's low five bits pick one without bias.
    std::string bytes = randomBytes(8);
    Pairing open;
    // Example: byte 0xC5 is 197, and 197 % 32 is 5, giving F.
    for (char b : bytes)
        open.code.push_back(pairingAlphabet[static_cast<unsigned char>(b) % pairingAlphabet.size()]);
    // Valid for pairingLifetime from now; writing pairing.json replaces any earlier code.
    open.expires = clock_.now() + pairingLifetime;
    writeJson(open, "pairing.json");
    PairingInfo info;
    info.macID = *id;
    info.macName = macName();
    info.key = Bytes{key->publicKey().raw()};
    info.code = open.code;
    return info;
}

void RemoteIdentity::clearPairing() const {
    std::error_code error;
    fs::remove(path("pairing.json"), error);
}

std::optional<RemoteIdentity::Pairing> RemoteIdentity::pairing() const {
    return decodeFile<Pairing>(read("pairing.json").content);
}

bool RemoteIdentity::hasOpenPairing() const {
    auto open = pairing();
    // Open only strictly before expiry. An unreadable or undecodable file counts as no pairing.
    return open && open->expires > clock_.now();
}

std::vector<RemoteIdentity::Device> RemoteIdentity::devices() const {
    // An unreadable or undecodable list reads as empty.
    return decodeFile<std::vector<Device>>(read("devices.json").content)
        .value_or(std::vector<Device>{});
}

void RemoteIdentity::saveDevices(const std::vector<Device>& devices) const {
    writeJson(devices, "devices.json");
}

bool RemoteIdentity::admit(std::string_view key, const RemoteHello& hello) const {
    std::lock_guard guard(identityLock());
    auto list = devices();
    Date now = clock_.now();
    // A known key is admitted without a code, and its lastSeen is saved.
    for (auto& device : list) {
        if (device.key.value == key) {
            device.lastSeen = now;
            saveDevices(list);
            return true;
        }
    }
    if (!hello.pairingCode) return false;
    auto open = pairing();
    // Needs an unexpired pairing and a code of the same length before the constant-time
    // comparison.
    if (!open || !(open->expires > now) || open->code.size() != hello.pairingCode->size())
        return false;
    if (!platform::crypto::constantTimeEqual(open->code, *hello.pairingCode)) return false;
    // Cleared on success, so one code admits one device.
    clearPairing();
    Device device;
    // The device's own name, cut by text::prefix to 60.
    device.name = std::string(text::prefix(hello.name, 60));
    device.key = Bytes{std::string(key)};
    device.added = now;
    device.lastSeen = now;
    list.push_back(std::move(device));
    saveDevices(list);
    return true;
}

void RemoteIdentity::unpair(std::string_view deviceID) const {
    {
        std::lock_guard guard(identityLock());
        auto list = devices();
        // Devices are matched by the base64url id of their key.
        std::erase_if(list, [&](const Device& device) { return device.id() == deviceID; });
        saveDevices(list);
    }
    // Allow-list entries are dropped after the device list is saved, outside the lock.
    setAllowed(deviceID, false, "screen.json");
    setAllowed(deviceID, false, "runner.json");
}

std::string RemoteIdentity::deviceName(std::string_view key) const {
    for (const auto& device : devices())
        if (device.key.value == key) return device.name;
    // Returned for a key that is not in the list.
    return "?";
}

std::set<std::string> RemoteIdentity::allowed(std::string_view file) const {
    auto ids = decodeFile<std::vector<std::string>>(read(file).content);
    if (!ids) return {};
    // Duplicates collapse; an unreadable file gives an empty set.
    return {ids->begin(), ids->end()};
}

bool RemoteIdentity::isAllowed(std::string_view id, std::string_view file) const {
    return allowed(file).count(std::string(id)) > 0;
}

bool RemoteIdentity::isAllowedKey(std::string_view key, std::string_view file) const {
    return isAllowed(base64URLString(key), file);
}

void RemoteIdentity::setAllowed(std::string_view id, bool on, std::string_view file) const {
    auto ids = allowed(file);
    if (on)
        ids.insert(std::string(id));
    else
        ids.erase(std::string(id));
    // Written from the set, so the file's ids are sorted and unique.
    writeJson(std::vector<std::string>(ids.begin(), ids.end()), file);
}

RemoteIdentity::RunnerSettingsFile RemoteIdentity::runnerSettings() const {
    return decodeFile<RunnerSettingsFile>(read("runner-settings.json").content)
        .value_or(RunnerSettingsFile{});
}

namespace {
std::int64_t idleChoice(std::optional<std::int64_t> value) {
    // Only 5, 10, 15 or 30 pass; any other value, or none, gives 10.
    if (value && (*value == 5 || *value == 10 || *value == 15 || *value == 30)) return *value;
    return 10;
}
} // namespace

std::int64_t RemoteIdentity::idleMinutes() const {
    return idleChoice(runnerSettings().idleMinutes);
}

void RemoteIdentity::setIdleMinutes(std::int64_t minutes) const {
    auto settings = runnerSettings();
    // Example: setIdleMinutes(7) stores 10.
    settings.idleMinutes = idleChoice(minutes);
    writeJson(settings, "runner-settings.json");
}

std::int64_t RemoteIdentity::guestCeilingMB() const {
    auto stored = runnerSettings().guestCeilingMB;
    if (!stored) return defaultGuestCeilingMB;
    // A missing value gives defaultGuestCeilingMB; zero or a negative value reads as 0.
    return *stored <= 0 ? 0 : *stored;
}

void RemoteIdentity::setGuestCeilingMB(std::int64_t megabytes) const {
    auto settings = runnerSettings();
    // Example: -5 stores 0, which reads back as 0 rather than the default.
    settings.guestCeilingMB = megabytes >= 1 ? megabytes : 0;
    writeJson(settings, "runner-settings.json");
}

} // namespace ulmar

ULMAR_CODING_INSTANCE(ulmar::RemoteIdentity::Device)
ULMAR_CODING_INSTANCE(ulmar::RemoteIdentity::Pairing)
ULMAR_CODING_INSTANCE(ulmar::RemoteIdentity::RunnerSettingsFile)
