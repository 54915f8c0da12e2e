/*
 * Finds the data folder once per process and routes folder creation, whole-file writes and capped
 * reads through the platform file helpers, so store folders are private and replaced files are
 * atomic.
 */
#include "BrennCore/Store/BrennStore.h"

#include "Platform/Files.h"
#include "Platform/Folders.h"

#include <cstdlib>

namespace ulmar::BrennStore {

namespace fs = std::filesystem;

namespace {

fs::path resolveFolder() {
    if (const char* value = std::getenv("ULMBRENN_STORE_DIR"); value && *value) {
        fs::path path(value);
        if (path.is_relative()) {
            std::error_code error;
            fs::path current = fs::current_path(error);
            // When the current folder cannot be read, the relative path is kept unchanged.
            if (!error) path = current / path;
        }
        return path;
    }
    return platform::applicationSupportFolder() / "UlmarBrenn";
}

} // namespace

const fs::path& folder() {
    // A function-local static: the environment is read on the first call only, and later changes
    // go unseen.
    static const fs::path resolved = resolveFolder();
    return resolved;
}

bool createFolders(const fs::path& folder) {
    return platform::createFolders(folder, 0700);
}

bool writeData(const fs::path& file, std::string_view bytes, mode_t mode) {
    createFolders(file.parent_path());
    return platform::writeFileAtomically(file, bytes, {.mode = mode, .replace = true});
}

std::optional<std::string> readData(const fs::path& file) {
    return platform::readFile(file, fileCap);
}

} // namespace ulmar::BrennStore
