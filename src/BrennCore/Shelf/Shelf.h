#pragma once

#include "BrennCore/Store/Date.h"

#include <string>

namespace ulmar {

/// One file or folder the user put on the panel's shelf.
struct ShelfItem {
    std::string path; ///< absolute and standardized; the entry's identity
    Date added;
    bool pinned = false; ///< survives clearing and the cap
    bool operator==(const ShelfItem&) const = default;
};

} // namespace ulmar
