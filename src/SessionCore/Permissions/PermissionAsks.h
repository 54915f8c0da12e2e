#pragma once

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar {

/// One pending permission request of a coding agent; one file in the `permission-asks` folder.
struct PermissionAsk {
    std::string id;                  ///< random upper-case UUID, also the file name without ".json"
    std::string session;             ///< Claude Code's session_id
    std::string transcript;          ///< transcript path, empty when the hook gave none
    std::int64_t offset = 0;         ///< transcript size when asked; 0 when unreadable
    std::string folder;              ///< the session's working folder
    std::string tool;                ///< never empty
    std::string text;                ///< what the tool is about to do, at most textLimit characters
    bool cut = false;                ///< text was shortened
    std::optional<std::string> note; ///< Bash only: the command's description
    std::optional<std::string> agent; ///< agent_type
    Date at;
    ULMAR_RECORD(PermissionAsk, id, session, transcript, offset, folder, tool, text, cut, note,
                 agent, at)
};

/// The bridge between Claude Code's PermissionRequest hook and the panel. The hook process
/// writes one file per request; the panel lists them and deletes the ones no longer waiting.
namespace PermissionAsks {

using SizeFunction = std::function<std::optional<std::int64_t>(const std::string& path)>;

inline constexpr double maxAge = 43200;
inline constexpr std::size_t textLimit = 20000;
inline constexpr std::size_t noteLimit = 300;
inline constexpr std::size_t scanLimit = 200;
inline constexpr std::int64_t fileSizeLimit = 160000;
inline constexpr std::string_view notificationName = "com.qorda.UlmarKovel.permissionAsk";
inline constexpr std::string_view hookEvent = "PermissionRequest";

/// The data folder's "permission-asks".
std::filesystem::path folder();

/// Size of the file from its attributes, or nothing.
std::optional<std::int64_t> fileSize(const std::string& path);

/// Builds a request from the hook's standard input; nothing for anything but a
/// PermissionRequest event with a session and a tool.
std::optional<PermissionAsk> parse(std::string_view hookInput, Date now, const SizeFunction& size);

/// Parses and stores the request as "<id>.json" (0600, in a 0700 folder), written whole. A text
/// whose file would pass fileSizeLimit is cut further (and `cut` set), so that every stored
/// request can be listed.
std::optional<PermissionAsk> write(std::string_view hookInput, Date now,
                                   const std::filesystem::path& folder, const SizeFunction& size);

/// For tests: called by `write` once the request's file exists on disk, before it is filled.
inline std::function<void(const std::filesystem::path& created)> whileFilling;

/// Whether a request still waits: younger than maxAge and its transcript not grown past `offset`.
bool isPending(const PermissionAsk& ask, Date now, const SizeFunction& size);

/// The waiting requests, oldest first; deletes the files of answered, stale, oversized and
/// damaged ones. Looks at no more than scanLimit files per call, in name order. Also removes
/// the temporary files of writers that died before renaming them in, once maxAge old.
std::vector<PermissionAsk> pending(Date now, const std::filesystem::path& folder,
                                   const SizeFunction& size);

/// The display text of a tool call.
std::string toolText(const std::string& tool, const nlohmann::json& input);

/// The request files' own text form: dates as seconds since 1970.
std::optional<std::string> encode(const PermissionAsk& ask);
std::optional<PermissionAsk> decode(std::string_view bytes);

} // namespace PermissionAsks

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::PermissionAsk)
