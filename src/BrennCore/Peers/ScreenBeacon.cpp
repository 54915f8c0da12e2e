/*
 * Builds the path of the screen-streams file and reads it, giving its streams only while the
 * process recorded in the file still exists.
 */
#include "BrennCore/Peers/ScreenBeacon.h"
#include "BrennCore/Store/JsonCoding.h"

#include "Platform/ProcessInfo.h"

namespace ulmar::ScreenBeacon {

namespace fs = std::filesystem;

fs::path fileURL(const fs::path& store) {
    return store / "screen-streams.json";
}

std::vector<Stream> read(const fs::path& file) {
    auto bytes = BrennStore::readData(file);
    auto beacon = bytes ? coder.decode<File>(*bytes) : std::nullopt;
    // A missing or undecodable file and a gone writer all give the same empty list.
    if (!beacon || !platform::processExists(beacon->pid)) return {};
    return std::move(beacon->streams);
}

} // namespace ulmar::ScreenBeacon

ULMAR_CODING_INSTANCE(ulmar::ScreenBeacon::Stream)
ULMAR_CODING_INSTANCE(ulmar::ScreenBeacon::File)
