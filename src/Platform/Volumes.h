#pragma once

// The mounted volumes with the properties a volume list asks of them: the mount table
// (/proc/self/mountinfo), statvfs for capacity and the read-only flag, labels from
// /dev/disk/by-label, and whether the disk is internal from sysfs. A property the system does not
// give stays absent, and the caller takes its own fallback.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar::platform {

/// One line of a mountinfo table.
struct MountEntry {
    unsigned major = 0;
    unsigned minor = 0;
    std::string root;       ///< the folder of the filesystem mounted here ("/" unless a bind)
    std::string mountPoint; ///< escapes ("\040" and the like) undone
    std::string options;    ///< per-mount options
    std::string fsType;
    std::string source;
    std::string superOptions;
    bool operator==(const MountEntry&) const = default;
};

/// The entries of a mountinfo text; malformed lines are left out.
std::vector<MountEntry> parseMountInfo(std::string_view text);

/// Mounts that a volume list passes over: pseudo filesystems, the system's own mount folders,
/// binds of a subfolder.
bool isHiddenMount(const MountEntry& entry);

/// Filesystem types that live on another machine.
bool isNetworkFilesystem(std::string_view fsType);

/// What statvfs tells of one mount point.
struct VolumeSpace {
    std::int64_t totalBytes = 0;
    std::int64_t availableBytes = 0; ///< f_bavail × f_frsize: what the user may still write
    bool readOnly = false;
};

/// The properties of one mounted volume; absent where the system gives nothing.
struct VolumeProperties {
    std::string path;
    std::optional<std::string> name;
    std::optional<std::int64_t> totalCapacity;
    std::optional<std::int64_t> availableCapacity;
    std::optional<std::int64_t> availableForImportantUsage; ///< Linux has no purgeable space
    std::optional<bool> isLocal;
    std::optional<bool> isReadOnly;
    std::optional<bool> isInternal;
    std::optional<bool> isRootFileSystem;
    std::optional<std::string> formatDescription;
};

/// Reads the volumes from the system, or from a fixture tree in tests.
class VolumeReader {
public:
    struct Sources {
        std::string mountInfo = "/proc/self/mountinfo";
        std::string sysRoot = "/sys"; ///< holds dev/block/<major>:<minor>
        std::string byLabel = "/dev/disk/by-label";
        /// statvfs of a mount point; nothing when it fails.
        std::function<std::optional<VolumeSpace>(const std::string&)> space;
    };

    VolumeReader(); ///< the real system
    explicit VolumeReader(Sources sources);

    /// The mounted volumes, hidden mounts left out when asked; one entry per mount point (the
    /// mount on top wins). Nothing when the table cannot be read.
    std::optional<std::vector<VolumeProperties>> mountedVolumes(bool skipHidden = true) const;

    /// The properties of one mount entry.
    VolumeProperties properties(const MountEntry& entry) const;

    /// statvfs of a path.
    static std::optional<VolumeSpace> statSpace(const std::string& path);

private:
    std::optional<std::string> label(const MountEntry& entry) const;
    std::optional<bool> internal(const MountEntry& entry) const;

    Sources sources_;
};

/// Undoes the octal escapes of a mountinfo field ("\040" is a space).
std::string unescapeMountField(std::string_view field);

/// Undoes the "\xHH" escapes of a udev link name ("My\x20Disk").
std::string unescapeUdevName(std::string_view name);

} // namespace ulmar::platform
