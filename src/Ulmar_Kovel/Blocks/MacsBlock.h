#pragma once

#include "Ulmar_Kovel/Blocks/BlockTint.h"
#include "Ulmar_Kovel/Model/RevurState.h"

#include <string>
#include <vector>

namespace ulmar::MacsBlock {

struct Row {
    std::string id;
    std::string name;
    std::string status;
    Tint statusTint = Tint::secondary; ///< amber for an overloaded Mac, reachable or not
    bool operator==(const Row&) const = default;
};

std::string statusText(const MacsBeacon::Mac& mac);
/// Every Mac of the list, in its order.
std::vector<Row> rows(const RevurState& state);

} // namespace ulmar::MacsBlock
