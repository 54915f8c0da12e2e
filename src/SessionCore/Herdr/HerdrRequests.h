#pragma once

#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ulmar {

/// The request of "brenn.herdr.new": start a terminal of this size.
struct HerdrNew {
    std::optional<std::string> agent; ///< the program or template to start
    std::int64_t cols = 0;
    std::int64_t rows = 0;
    ULMAR_RECORD(HerdrNew, agent, cols, rows)
};

/// The request of "brenn.herdr.open": open a terminal at this size.
struct HerdrOpen {
    std::string address;
    bool observe = false; ///< open with the host tool's observe option
    std::int64_t cols = 0;
    std::int64_t rows = 0;
    ULMAR_RECORD(HerdrOpen, address, observe, cols, rows)
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::HerdrNew)
ULMAR_CODING_EXTERN(ulmar::HerdrOpen)
