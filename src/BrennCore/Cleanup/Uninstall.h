#pragma once

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ulmar::Uninstall {

/// One installed program as the uninstaller lists it; identified by `path`.
struct App {
    std::string name; ///< the bundle's file name with ".app" removed
    std::string path;
    std::optional<std::string> bundleID;
    std::optional<std::string> version;
    std::optional<std::int64_t> bytes;
    std::optional<Date> lastUsed;
    bool running = false;
    ULMAR_RECORD(App, name, path, bundleID, version, bytes, lastUsed, running)
};

} // namespace ulmar::Uninstall

ULMAR_CODING_EXTERN(ulmar::Uninstall::App)
