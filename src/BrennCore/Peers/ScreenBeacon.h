#pragma once

// Which of this Mac's screen streams someone watches now (screen-streams.json). The file is
// trusted only while the process that wrote it lives.

#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ulmar::ScreenBeacon {

struct Stream {
    std::string id;
    std::string name; ///< who watches
    Date since;
    ULMAR_RECORD(Stream, id, name, since)
};

struct File {
    std::int32_t pid = 0; ///< the process that wrote the file last
    std::vector<Stream> streams;
    ULMAR_RECORD(File, pid, streams)
};

/// The file's coder: dates as seconds since 2001, the other platform's default form.
inline constexpr json::Coder coder{json::DateForm::seconds2001, {}};

std::filesystem::path fileURL(const std::filesystem::path& store = BrennStore::folder());

/// The streams in file order while the writing process lives (also under another user);
/// empty when the file is missing or undecodable, its pid is 0 or less, or the writer is gone.
std::vector<Stream> read(const std::filesystem::path& file = fileURL());

} // namespace ulmar::ScreenBeacon

ULMAR_CODING_EXTERN(ulmar::ScreenBeacon::Stream)
ULMAR_CODING_EXTERN(ulmar::ScreenBeacon::File)
