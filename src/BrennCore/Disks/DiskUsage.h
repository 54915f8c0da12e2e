#pragma once

// Where the space of a volume went: the records of a disk-usage scan, the volume list, the access
// rule of protected folders, the progress object, and the scan itself.

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar::platform {
struct VolumeProperties;
class VolumeReader;
} // namespace ulmar::platform

namespace ulmar::DiskUsage {

enum class Lock { privacy, noAccess };
ULMAR_ENUM_TEXT(Lock, privacy, noAccess)

/// Ordered: safe < review < keep.
enum class Safety { safe, review, keep };
ULMAR_ENUM_TEXT(Safety, safe, review, keep)

/// One folder of the size tree, or the uncounted part of a volume.
struct Node {
    std::string name;
    std::string path;
    std::int64_t bytes = 0;
    std::int64_t files = 0;
    std::vector<Node> children;
    std::optional<Lock> lock;
    bool isFolder = true;
    std::int64_t recentBytes = 0;
    ULMAR_RECORD(Node, name, path, bytes, files, children, lock, isFolder, recentBytes)

    const std::string& id() const { return path; }
    /// The node of the path within this tree, or nothing.
    std::optional<Node> find(const std::string& target) const;
    /// Puts a rescanned subtree in place of the node with its path and corrects the sizes above.
    bool replace(const Node& fresh);
};

struct BigFile {
    std::string path;
    std::int64_t bytes = 0;
    std::optional<Date> modified;
    ULMAR_RECORD(BigFile, path, bytes, modified)
    const std::string& id() const { return path; }
};

/// What an advice offers to do; `value` carries the path or address of uninstall, reveal and
/// settings.
struct Action {
    enum class Case { cleanup, uninstall, reveal, settings, none };
    Case kind = Case::none;
    std::string value;
    bool operator==(const Action&) const = default;

    static Action cleanup() { return {Case::cleanup, {}}; }
    static Action uninstall(std::string path) { return {Case::uninstall, std::move(path)}; }
    static Action reveal(std::string path) { return {Case::reveal, std::move(path)}; }
    static Action settings(std::string url) { return {Case::settings, std::move(url)}; }
    static Action none() { return {Case::none, {}}; }
};

struct Kind {
    Safety safety = Safety::review;
    std::string what;
    std::string whatRu;
    std::string how;
    std::string howRu;
    Action action;
    ULMAR_RECORD(Kind, safety, what, whatRu, how, howRu, action)

    /// False when `what` is one of the catalogue's generic category names.
    bool isSpecific() const;
};

struct Advice {
    std::string path;
    std::string name;
    std::int64_t bytes = 0;
    Kind kind;
    ULMAR_RECORD(Advice, path, name, bytes, kind)
    const std::string& id() const { return path; }
};

struct Volume {
    std::string path;
    std::string name;
    std::int64_t totalBytes = 0;
    std::int64_t freeBytes = 0;
    std::int64_t purgeableBytes = 0;
    bool isStartup = false;
    bool isInternal = false;
    std::string format;
    ULMAR_RECORD(Volume, path, name, totalBytes, freeBytes, purgeableBytes, isStartup, isInternal,
                 format)

    const std::string& id() const { return path; }
    /// totalBytes − freeBytes, never below 0.
    std::int64_t usedBytes() const;
};

struct Change {
    std::string path;
    std::string name;
    std::int64_t bytes = 0;
    ULMAR_RECORD(Change, path, name, bytes)
    const std::string& id() const { return path; }
};

struct Report {
    Volume volume;
    Node root;
    std::vector<BigFile> bigFiles;
    std::vector<Advice> advice;
    std::vector<Node> skipped;
    bool fullDiskAccess = false;
    Date date;
    double seconds = 0;
    bool complete = false;
    std::vector<Change> recent;
    std::optional<Date> recentSince;
    std::string accessKey;
    ULMAR_RECORD(Report, volume, root, bigFiles, advice, skipped, fullDiskAccess, date, seconds,
                 complete, recent, recentSince, accessKey)
};

/// What a scan may enter; never stored.
struct Access {
    bool fullDiskAccess = false;
    bool userFolders = false;
    std::set<std::string> allowed;

    /// Names the access, so that scans made under the same access can be compared.
    std::string key() const;
    /// A walk under this access must not enter the folder.
    bool blocks(const std::string& path, const std::string& home) const;
    bool blocks(std::string_view path, const std::string& home) const;
};

/// Shared between a running scan and the threads that watch or stop it.
class Progress {
public:
    std::int64_t bytes() const;
    std::int64_t files() const;
    std::string path() const;
    bool cancelled() const;
    void cancel();
    /// The walk's publication: the three values under one hold of the lock.
    void publish(std::int64_t bytes, std::int64_t files, const std::string& path);

private:
    mutable std::mutex lock_;
    std::int64_t bytes_ = 0;
    std::int64_t files_ = 0;
    std::string path_;
    bool cancelled_ = false;
};

// Volumes and access probes.

/// The mounted, visible volumes that are local (or do not say), writable and have a capacity;
/// startup volume first, then by name.
std::vector<Volume> listVolumes();
std::vector<Volume> listVolumes(const platform::VolumeReader& reader);
/// One volume from its properties, or nothing when it is not to be listed.
std::optional<Volume> volume(const platform::VolumeProperties& properties);
/// The volume that holds the path: the deepest other mount point, else the startup volume.
std::optional<Volume> volumeContaining(const std::string& path, const std::vector<Volume>& volumes);
/// The current user's home folder.
std::string homePath();
/// Nothing gates the user's own folders here: true when the home folder can be listed.
bool hasFullDiskAccess();
/// The eight protected folders of a home folder.
std::vector<std::string> protectedFolders(const std::string& home);

// The scan.

inline constexpr std::int64_t bigFileBytes = 209715200;
inline constexpr std::int64_t smallestKeptFolder = 1048576;
inline constexpr std::size_t mostChildren = 300;
inline constexpr double recentWindow = 604800;
inline constexpr std::int64_t checkEvery = 5000;
/// Nodes deeper than this below a walk's root keep no children of their own (their sizes still
/// count), so a hostile tree cannot make a report too deep to encode or to walk recursively.
inline constexpr std::size_t deepestKeptLevel = 200;

/// The working state of one scan.
struct Walker {
    struct Frame {
        std::string path;
        std::string name;
        std::int64_t bytes = 0;
        std::int64_t files = 0;
        std::int64_t recent = 0;
        std::vector<Node> children;

        Node node() &&;
    };

    Access access;
    std::string home;
    Date deadline;
    Progress* progress = nullptr;
    std::vector<BigFile> bigFiles;
    std::vector<Node> skipped;
    bool stopped = false;
    std::set<std::uint64_t> seenInodes;
    std::int64_t totalBytes = 0;
    std::int64_t totalFiles = 0;
    double recentCutoff = 0;

    /// Walks one root folder; nothing once stopped, or for a root that is blocked, unreadable or
    /// a file.
    std::optional<Node> walk(const std::string& root);
};

/// A file counts as recent when the later of its modification and birth times is in the window.
/// Birth never follows the change time, so birth is asked for only when the change time is in the
/// window and the modification time is not.
bool isRecent(double modified, double changed, double cutoff, const std::optional<double>& birth);

/// Scans a folder (`path`), or a volume (`volume`, else the startup volume), for at most about
/// `limit` seconds of walking. Never fails.
Report scan(const std::optional<std::string>& path, const std::optional<Volume>& volume,
            const Access& access, Progress& progress, double limit, const std::string& home);
/// The same with the volume list given (tests, and callers that listed it already).
Report scan(const std::optional<std::string>& path, const std::optional<Volume>& volume,
            const Access& access, Progress& progress, double limit, const std::string& home,
            const std::vector<Volume>& volumes);
/// The same with the data folder that keeps the disk history given.
Report scan(const std::optional<std::string>& path, const std::optional<Volume>& volume,
            const Access& access, Progress& progress, double limit, const std::string& home,
            const std::vector<Volume>& volumes, const std::filesystem::path& dataFolder);

/// A fixed report of a developer's startup volume, made without any disk access.
Report sampleReport(const std::string& home, Date now);

/// The node of the uncounted part of a startup volume.
inline constexpr const char* uncountedName = "Linux, system and not counted";
inline constexpr const char* uncountedPath = "/System";

} // namespace ulmar::DiskUsage

namespace ulmar::json {
enum class DateForm;
template <class T> struct Codec;
template <> struct Codec<DiskUsage::Action> {
    static nlohmann::json toJson(const DiskUsage::Action& value, DateForm dates);
    static void fromJson(const nlohmann::json& json, DiskUsage::Action& out, DateForm dates);
};
} // namespace ulmar::json

ULMAR_CODING_EXTERN(ulmar::DiskUsage::Node)
ULMAR_CODING_EXTERN(ulmar::DiskUsage::BigFile)
ULMAR_CODING_EXTERN(ulmar::DiskUsage::Kind)
ULMAR_CODING_EXTERN(ulmar::DiskUsage::Advice)
ULMAR_CODING_EXTERN(ulmar::DiskUsage::Volume)
ULMAR_CODING_EXTERN(ulmar::DiskUsage::Change)
ULMAR_CODING_EXTERN(ulmar::DiskUsage::Report)
