#pragma once

#include "BrennCore/Store/JsonCoding.h"
#include "Platform/Files.h"

#include <filesystem>
#include <optional>

namespace ulmar::BrennStore {

/// The family's data folder: $ULMBRENN_STORE_DIR when set and not empty (a relative path taken
/// against the current directory of that moment), else "UlmarBrenn" in the user's application
/// data folder. Resolved once per process; never created by resolving.
const std::filesystem::path& folder();

/// Creates a folder of the data folder with every missing parent, each new one private to the
/// user (0700): the folder holds request texts, tokens and tools' error texts.
bool createFolders(const std::filesystem::path& folder);

/// The shared coder of the folder's files: ISO-8601 dates, sorted keys, compact, "/" escaped.
inline constexpr json::Coder coder{json::DateForm::iso8601, {}};

/// Writes a whole file atomically, creating its folders first; a failure leaves the previous
/// file in place. New files get `mode` less the umask. True when written; callers for whom a
/// failed write changes nothing ignore the answer.
bool writeData(const std::filesystem::path& file, std::string_view bytes, mode_t mode = 0666);

/// Creates the file's folder, encodes the value with the shared coder and writes it whole (see
/// writeData). The folder is made first, also when the encoding then fails.
template <class T> bool writeJSON(const T& value, const std::filesystem::path& file) {
    createFolders(file.parent_path());
    auto bytes = coder.encode(value);
    return bytes && writeData(file, *bytes);
}

/// The folder's files are records of at most a few MiB (a disk-usage report, a long queue): one
/// larger than `fileCap` bytes, or nesting deeper than `fileDepth`, reads as undecodable, so a
/// hostile file cannot exhaust memory.
inline constexpr std::size_t fileCap = 16u << 20;
inline constexpr std::size_t fileDepth = 64;

/// Reads and decodes a file with the shared coder; nothing when it is missing, unreadable, too
/// large or does not decode. Never creates or changes anything.
template <class T> std::optional<T> readJSON(const std::filesystem::path& file);

/// The file's bytes, at most `fileCap` of them, or nothing (see readJSON).
std::optional<std::string> readData(const std::filesystem::path& file);

template <class T> std::optional<T> readJSON(const std::filesystem::path& file) {
    auto bytes = readData(file);
    auto parsed = bytes ? json::parse(*bytes, fileDepth) : std::nullopt;
    if (!parsed) return std::nullopt;
    return coder.decodeJson<T>(*parsed);
}

} // namespace ulmar::BrennStore
