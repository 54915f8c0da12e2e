/*
 * Declares the five process kinds and the string each one is stored as.
 */
#pragma once

#include <array>
#include <string_view>
#include <utility>

namespace ulmar {

/// The kind of work a process does.
enum class ProcessCategory { aiAgent, aiInfra, aiTask, userApp, system };

// The unnamed parameter only selects this table by overloading on the enum type; each enumerator
// appears once, in declaration order.
[[maybe_unused]] inline constexpr auto enumTable(ProcessCategory) {
    return std::array{
        std::pair<ProcessCategory, std::string_view>{ProcessCategory::aiAgent, "ai_agent"},
        std::pair<ProcessCategory, std::string_view>{ProcessCategory::aiInfra, "ai_infra"},
        std::pair<ProcessCategory, std::string_view>{ProcessCategory::aiTask, "ai_task"},
        std::pair<ProcessCategory, std::string_view>{ProcessCategory::userApp, "user_app"},
        std::pair<ProcessCategory, std::string_view>{ProcessCategory::system, "system"},
    };
}

} // namespace ulmar
