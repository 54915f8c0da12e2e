/*
 * Locates guard.json in a store folder and loads it with the guard's own date coding; a missing or
 * unreadable file gives nothing before decoding is tried.
 */
#include "BrennCore/Guard/OverloadGuard.h"
#include "BrennCore/Store/JsonCoding.h"

namespace ulmar {

std::filesystem::path OverloadGuard::fileURL(const std::filesystem::path& store) {
    return store / "guard.json";
}

std::optional<OverloadGuard> OverloadGuard::load(const std::filesystem::path& file) {
    auto bytes = BrennStore::readData(file);
    if (!bytes) return std::nullopt;
    return coder.decode<OverloadGuard>(*bytes);
}

} // namespace ulmar

ULMAR_CODING_INSTANCE(ulmar::OverloadGuard::Paused)
ULMAR_CODING_INSTANCE(ulmar::OverloadGuard::Limited)
ULMAR_CODING_INSTANCE(ulmar::OverloadGuard)
