/*
 * Builds the volume list from the mount table. mountedVolumes reads the table text and parses each
 * line into a MountEntry. It keeps only the latest mount on each point, drops hidden mounts when
 * asked, and turns each remaining entry into VolumeProperties. For that it calls the space
 * function for capacity and the read-only flag, the by-label folder for a name and sysfs for
 * internal or external. Sources holds every path and the space function, so tests can point the
 * reader at a fixture tree. label and internal both find the kernel's device folder through the
 * entry's major:minor numbers.
 */
#include "Platform/Volumes.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/statvfs.h>
#include <system_error>

namespace ulmar::platform {

namespace {

namespace fs = std::filesystem;

// Runs of spaces count as one separator and spaces at either end give no empty field, so "a  b "
// yields "a" and "b".
std::vector<std::string_view> splitSpaces(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        if (at >= line.size()) break;
        auto end = line.find(' ', at);
        if (end == std::string_view::npos) end = line.size();
        fields.push_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

// Matches whole path components only: "/run/x" is under "/run", "/runner" is not.
bool isUnder(std::string_view path, std::string_view folder) {
    return path == folder ||
           (path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
            path[folder.size()] == '/');
}

// Compares whole comma-separated pieces, so "ro" is found in "rw,ro" but not in "rox". The loop
// runs while at <= size so the last piece is tested too.
bool hasOption(std::string_view options, std::string_view wanted) {
    std::size_t at = 0;
    while (at <= options.size()) {
        auto end = options.find(',', at);
        if (end == std::string_view::npos) end = options.size();
        if (options.substr(at, end - at) == wanted) return true;
        at = end + 1;
    }
    return false;
}

// Reads at most 256 bytes and strips trailing newlines and spaces, so a sysfs "1\n" reads as "1".
// A file that cannot be opened gives nothing.
std::optional<std::string> readSmallFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(256, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

// An escape is a backslash and three octal digits. Example "a\040b": 0*64+4*8+0 = 32, a space,
// giving "a b". "\000" and values of 256 or more stay as written.
std::string unescapeMountField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            auto digits = field.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(),
                            [](char c) { return c >= '0' && c <= '7'; })) {
                int value = (digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0');
                if (value > 0 && value < 256) {
                    out.push_back(static_cast<char>(value));
                    i += 3;
                    continue;
                }
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// Example "My\x20Disk" gives "My Disk". An escape needs exactly two hex digits and a nonzero
// value, otherwise the backslash and what follows are copied unchanged.
std::string unescapeUdevName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            unsigned value = 0;
            auto [end, ec] = std::from_chars(name.data() + i + 2, name.data() + i + 4, value, 16);
            if (ec == std::errc() && end == name.data() + i + 4 && value > 0) {
                out.push_back(static_cast<char>(value));
                // Together with the loop's ++i this steps past all four characters of the escape.
                i += 3;
                continue;
            }
        }
        out.push_back(name[i]);
    }
    return out;
}

// Reads one line at a time; a last line without a newline is still read.
std::vector<MountEntry> parseMountInfo(std::string_view text) {
    std::vector<MountEntry> entries;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        auto fields = splitSpaces(text.substr(at, end - at));
        at = end + 1;
        // id parent major:minor root mountpoint options [optional...] - fstype source super
        auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
        // The "-" separator must stand at index 6 or later, after the six fixed fields. At least
        // fstype and source must follow it; super options may be missing.
        if (fields.size() < 6 || dash == fields.end() || dash - fields.begin() < 6 ||
            fields.end() - dash < 3)
            continue;
        MountEntry entry;
        auto device = fields[2];
        auto colon = device.find(':');
        // The device field reads "major:minor", for example "8:1" gives 8 and 1. A line without a
        // colon, or with junk after the minor number, is dropped.
        if (colon == std::string_view::npos) continue;
        auto [p1, e1] = std::from_chars(device.data(), device.data() + colon, entry.major);
        auto [p2, e2] =
            std::from_chars(device.data() + colon + 1, device.data() + device.size(), entry.minor);
        if (e1 != std::errc() || e2 != std::errc() || p2 != device.data() + device.size()) continue;
        entry.root = unescapeMountField(fields[3]);
        entry.mountPoint = unescapeMountField(fields[4]);
        entry.options = std::string(fields[5]);
        entry.fsType = unescapeMountField(dash[1]);
        entry.source = unescapeMountField(dash[2]);
        if (dash + 3 < fields.end()) entry.superOptions = std::string(dash[3]);
        // Only absolute mount points are kept.
        if (entry.mountPoint.empty() || entry.mountPoint[0] != '/') continue;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// An exact, case-sensitive match of the whole type name.
bool isNetworkFilesystem(std::string_view fsType) {
    static constexpr std::array<std::string_view, 19> network{
        "nfs",         "nfs4",           "cifs",   "smb3",     "smbfs",
        "9p",          "fuse.sshfs",     "sshfs",  "afs",      "ceph",
        "glusterfs",   "fuse.glusterfs", "lustre", "davfs",    "fuse.davfs2",
        "fuse.rclone", "ncpfs",          "coda",   "fuse.s3fs"};
    return std::find(network.begin(), network.end(), fsType) != network.end();
}

// The tests run in order: the root mount is always shown, then pseudo types, then system folders,
// then /run, then mounts whose root is a subfolder.
bool isHiddenMount(const MountEntry& entry) {
    static constexpr std::array<std::string_view, 32> pseudo{
        "proc",    "sysfs",       "tmpfs",           "devtmpfs",
        "devpts",  "cgroup",      "cgroup2",         "securityfs",
        "pstore",  "debugfs",     "tracefs",         "configfs",
        "fusectl", "mqueue",      "hugetlbfs",       "bpf",
        "autofs",  "binfmt_misc", "efivarfs",        "squashfs",
        "nsfs",    "ramfs",       "rpc_pipefs",      "selinuxfs",
        "overlay", "fuse.portal", "fuse.gvfsd-fuse", "fuse.lxcfs",
        "devfs",   "shm",         "fuse.snapfuse",   "erofs"};
    const auto& point = entry.mountPoint;
    if (point == "/") return false; // the startup volume, whatever it is made of
    if (std::find(pseudo.begin(), pseudo.end(), entry.fsType) != pseudo.end()) return true;
    for (std::string_view folder : {"/proc", "/sys", "/dev", "/boot", "/snap"})
        if (isUnder(point, folder)) return true;
    // "/run/media" is 10 characters long, so only points below it, such as "/run/media/u/disk",
    // stay visible; "/run/media" itself is hidden.
    if (isUnder(point, "/run") && !(point.size() > 10 && isUnder(point, "/run/media"))) return true;
    // Example: root "/@home" with "subvol=/@home" among the super or mount options counts as a
    // btrfs subvolume and stays visible.
    if (entry.root != "/") {
        // A btrfs subvolume mounts its own root; any other root is a bind of a subfolder.
        bool subvolume =
            entry.fsType == "btrfs" && (hasOption(entry.superOptions, "subvol=" + entry.root) ||
                                        hasOption(entry.options, "subvol=" + entry.root));
        if (!subvolume) return true;
    }
    return false;
}

VolumeReader::VolumeReader() : VolumeReader(Sources{}) {}

// A missing space function is replaced by statSpace, so properties can always call sources_.space.
VolumeReader::VolumeReader(Sources sources) : sources_(std::move(sources)) {
    if (!sources_.space) sources_.space = &VolumeReader::statSpace;
}

// Sizes use f_frsize, or f_bsize when f_frsize is zero. Example: 1000 blocks of 4096 bytes give
// 4096000 bytes. A failed statvfs gives nothing.
std::optional<VolumeSpace> VolumeReader::statSpace(const std::string& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
    VolumeSpace space;
    auto unit = static_cast<std::int64_t>(info.f_frsize ? info.f_frsize : info.f_bsize);
    space.totalBytes = static_cast<std::int64_t>(info.f_blocks) * unit;
    space.availableBytes = static_cast<std::int64_t>(info.f_bavail) * unit;
    space.readOnly = (info.f_flag & ST_RDONLY) != 0;
    return space;
}

namespace {

/// The kernel's folder of a block device in sysfs, links resolved; empty without one.
fs::path deviceFolder(const std::string& sysRoot, unsigned major, unsigned minor) {
    if (major == 0) return {}; // no block device behind it
    std::error_code error;
    // The link is sysRoot/dev/block/<major>:<minor>; canonical resolves it to the device's own
    // folder. A missing link or any other error gives an empty path.
    auto link =
        fs::path(sysRoot) / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor));
    auto folder = fs::canonical(link, error);
    if (error) return {};
    return folder;
}

} // namespace

// Looks for the by-label link whose target ends in the same kernel name as the device folder (the
// last component, e.g. "sda1") and returns the link's name with its escapes undone. A folder that
// cannot be listed or a listing error gives nothing, a link that cannot be read is skipped, and
// the scan stops after 4096 entries.
std::optional<std::string> VolumeReader::label(const MountEntry& entry) const {
    auto device = deviceFolder(sources_.sysRoot, entry.major, entry.minor);
    if (device.empty()) return std::nullopt;
    auto kernelName = device.filename().string();
    std::error_code error;
    fs::directory_iterator it(sources_.byLabel, error);
    if (error) return std::nullopt;
    int looked = 0;
    for (; it != fs::directory_iterator() && looked < 4096; it.increment(error), ++looked) {
        if (error) break;
        std::error_code linkError;
        auto target = fs::read_symlink(it->path(), linkError);
        if (linkError) continue;
        if (target.filename().string() == kernelName)
            return unescapeUdevName(it->path().filename().string());
    }
    return std::nullopt;
}

// A device path containing "/usb" counts as external. A partition (its folder has a "partition"
// entry) is judged by the removable flag of its parent disk. Only a flag reading "1" makes it
// external, so a missing flag file counts as internal.
std::optional<bool> VolumeReader::internal(const MountEntry& entry) const {
    auto device = deviceFolder(sources_.sysRoot, entry.major, entry.minor);
    if (device.empty()) return std::nullopt;
    if (device.string().find("/usb") != std::string::npos) return false;
    std::error_code error;
    auto disk = fs::exists(device / "partition", error) ? device.parent_path() : device;
    if (auto removable = readSmallFile(disk / "removable"); removable && *removable == "1")
        return false;
    return true;
}

// Read-only when either statvfs reports it or the mount options hold "ro". The capacities stay
// absent when the space call fails, and availableForImportantUsage is never filled.
VolumeProperties VolumeReader::properties(const MountEntry& entry) const {
    VolumeProperties volume;
    volume.path = entry.mountPoint;
    volume.name = label(entry);
    if (auto space = sources_.space(entry.mountPoint)) {
        volume.totalCapacity = space->totalBytes;
        volume.availableCapacity = space->availableBytes;
        volume.isReadOnly = space->readOnly || hasOption(entry.options, "ro");
    } else {
        volume.isReadOnly = hasOption(entry.options, "ro");
    }
    volume.isLocal = !isNetworkFilesystem(entry.fsType);
    volume.isInternal = internal(entry);
    volume.isRootFileSystem = entry.mountPoint == "/";
    if (!entry.fsType.empty()) volume.formatDescription = entry.fsType;
    return volume;
}

// The whole table is read before parsing; a table that cannot be opened gives nothing.
std::optional<std::vector<VolumeProperties>> VolumeReader::mountedVolumes(bool skipHidden) const {
    std::ifstream in(sources_.mountInfo, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    auto entries = parseMountInfo(text.str());
    // A later mount on the same point covers the earlier one.
    std::vector<MountEntry> top;
    // The earlier entry for the same point is removed and the new one appended. If "/mnt" is
    // mounted twice, only the second entry survives, placed at the position of the later mount.
    for (auto& entry : entries) {
        auto same = std::find_if(top.begin(), top.end(), [&](const MountEntry& e) {
            return e.mountPoint == entry.mountPoint;
        });
        if (same != top.end()) top.erase(same);
        top.push_back(std::move(entry));
    }
    std::vector<VolumeProperties> volumes;
    for (const auto& entry : top) {
        // Hidden mounts are filtered after the covering step, so a hidden mount on top removes its
        // point even when the mount it covers would have been shown.
        if (skipHidden && isHiddenMount(entry)) continue;
        volumes.push_back(properties(entry));
    }
    return volumes;
}

} // namespace ulmar::platform
