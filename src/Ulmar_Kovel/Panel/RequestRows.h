#pragma once

// The pending permission requests of the open panel (`AsksBlock`): at most two rows and a count
// of the rest, as plain values of the model's state.

#include "RemoteCore/Progress/LiveProgress.h"
#include "SessionCore/Permissions/PermissionAsks.h"
#include "Ulmar_Kovel/Model/RevurState.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar::AsksBlock {

inline constexpr std::size_t rowLimit = 2;
/// The request text's box grows to this height, then scrolls.
inline constexpr double boxMaxHeight = 132;
inline constexpr std::string_view symbol = "hand.raised.fill";
inline constexpr std::string_view cutSymbol = "scissors";
inline constexpr std::string_view openTooltip =
    "Перейти к программе, в которой идёт эта сессия, и ответить там";

/// The title of a live session with the request's session id (of any kind), else the last
/// component of the request's working folder.
std::string askTitle(const RevurState& state, const PermissionAsk& ask);

/// "просит разрешения N мин · ⁨tool · agent⁩".
std::string caption(const PermissionAsk& ask, Date now);

/// The request's text as the box shows it: verbatim, except that characters which would act
/// instead of showing (control characters, direction overrides) are drawn as visible marks.
std::string boxText(std::string_view text);

/// The session item the open action hands on: the request's session, waiting since the request.
LiveProgress::Item openItem(const PermissionAsk& ask, const std::string& title);

/// One `AskRow`.
struct Row {
    std::string id;
    std::string title;
    std::string caption;
    std::string text;                   ///< see `boxText`
    std::optional<std::string> cutLine; ///< the amber scissors line
    std::optional<std::string> note;    ///< "Пояснение Claude: ⁨…⁩"
    LiveProgress::Item item;            ///< handed to the open action
    bool operator==(const Row&) const = default;

    /// Head, caption, box, then the optional lines.
    std::size_t childCount() const { return 3 + (cutLine ? 1 : 0) + (note ? 1 : 0); }
};

Row row(const RevurState& state, const PermissionAsk& ask);

struct Content {
    std::vector<Row> rows;
    std::optional<std::string> more; ///< "ещё запросов: N"
    bool operator==(const Content&) const = default;
};

Content content(const RevurState& state);

} // namespace ulmar::AsksBlock
