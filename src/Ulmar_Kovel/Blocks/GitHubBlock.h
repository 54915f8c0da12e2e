#pragma once

#include "Ulmar_Kovel/Model/RevurState.h"

#include <optional>
#include <string>
#include <vector>

namespace ulmar::GitHubBlock {

inline constexpr std::size_t rowLimit = 3;

struct Row {
    std::string id;
    std::string reference; ///< "owner/name#12", isolated
    std::string title;     ///< isolated
    std::string url;
    bool operator==(const Row&) const = default;
};

struct Content {
    std::optional<std::string> error;
    std::vector<Row> rows; ///< the first three pull requests whose checks run
    std::optional<std::string> bottom;
    bool operator==(const Content&) const = default;
};

Content content(const RevurState& state);

} // namespace ulmar::GitHubBlock
