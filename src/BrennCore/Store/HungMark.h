#pragma once

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <string>

namespace ulmar::BrennStore {

/// A process seen hanging: its name and since when.
struct HungMark {
    std::string name;
    Date since;
    ULMAR_RECORD(HungMark, name, since)
};

} // namespace ulmar::BrennStore

ULMAR_CODING_EXTERN(ulmar::BrennStore::HungMark)
