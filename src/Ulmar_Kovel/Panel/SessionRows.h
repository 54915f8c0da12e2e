#pragma once

// The open panel's sessions section: waiting, then working, then finished AI sessions, at most
// five rows and a count of the rest.

#include "RemoteCore/Progress/LiveProgress.h"
#include "Ulmar_Kovel/Model/RevurSettings.h"
#include "Ulmar_Kovel/Model/RevurState.h"
#include "Ulmar_Kovel/Panel/RevurPalette.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ulmar::SessionRows {

inline constexpr std::size_t rowLimit = 5;

/// What stands before the title.
enum class Mark { none, dot, check };

struct Row {
    LiveProgress::Item item; ///< handed to the open action
    Mark mark = Mark::none;
    RevurPalette::Colour markColour = RevurPalette::white;
    std::string title;
    RevurPalette::Colour titleColour = RevurPalette::white;
    std::string detail;
    /// The open button's tooltip; nothing when the row has no button.
    std::optional<std::string> openTooltip;
    bool operator==(const Row&) const = default;
};

/// "ждёт N мин", "шаг N из M", "за работой" or "готово N мин назад", with the session's own
/// text after the first two.
std::string detail(const LiveProgress::Item& item, Date now);

Row row(const LiveProgress::Item& item, const RevurState& state,
        const RevurPalette::Colour& accent);

struct Content {
    std::vector<Row> rows;           ///< empty: no section at all
    std::optional<std::string> more; ///< "ещё N"
    bool operator==(const Content&) const = default;
};

Content content(const RevurState& state, const RevurSettings& settings);

} // namespace ulmar::SessionRows
