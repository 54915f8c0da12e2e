#pragma once

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ulmar {

/// The failure of a quota parser or of one ask; the message is stored in the provider's error.
struct QuotaError {
    std::string message;
    bool operator==(const QuotaError&) const = default;
};

/// A parser's outcome: its value or a failure message.
template <class T> using QuotaResult = std::variant<T, QuotaError>;

/// How much of each AI tool's subscription limits is left, as last read (quota.json).
struct AIQuota {
    struct Window {
        enum class Kind { fiveHour, week };

        Kind kind = Kind::fiveHour;
        std::optional<std::string> scope; ///< a named sub-limit; absent for the tool's main limit
        std::int64_t remaining = 0;       ///< percent left
        std::optional<Date> resets;

        Window() = default;
        /// Clamps `remaining` into 0 to 100 (decoding a file keeps the stored value as it is).
        Window(Kind kind, std::optional<std::string> scope, std::int64_t remaining,
               std::optional<Date> resets);

        /// The kind's raw text, "|" and the scope (nothing after the bar without one).
        std::string id() const;

        ULMAR_RECORD(Window, kind, scope, remaining, resets)
    };

    /// What the panel may say about one window.
    struct WindowState {
        enum class Case { known, needsRefresh, unknown };
        Case state = Case::unknown;
        std::int64_t percent = 0; ///< only for `known`

        static WindowState known(std::int64_t percent) { return {Case::known, percent}; }
        static WindowState needsRefresh() { return {Case::needsRefresh, 0}; }
        static WindowState unknown() { return {Case::unknown, 0}; }
        bool operator==(const WindowState& other) const {
            return state == other.state && (state != Case::known || percent == other.percent);
        }
    };

    struct Provider {
        std::string id;                   ///< "claude", "codex", "agy" or any other text
        std::vector<Window> windows;      ///< of the last successful reading, in the answer's order
        std::optional<Date> readAt;       ///< when the windows were read
        std::optional<std::string> error; ///< the last failed ask's message
        std::optional<Date> triedAt;      ///< the last ask, successful or not

        /// "Claude", "Codex", "Gemini" for the known ids; any other id as it is.
        std::string name() const;
        /// The windows without a scope (all windows when every one has a scope), five-hour
        /// windows first, otherwise in their order.
        std::vector<Window> mainWindows() const;
        WindowState state(const Window& window, Date now) const;
        /// The eligible main window with the least left; a window that reset since the reading
        /// is not eligible.
        std::optional<Window> tightestWindow(Date now) const;

        ULMAR_RECORD(Provider, id, windows, readAt, error, triedAt)
    };

    std::vector<Provider> providers;
    ULMAR_RECORD(AIQuota, providers)

    /// "claude", "codex", "agy": the default selection and the order of the settings' rows.
    static const std::vector<std::string>& providerIDs();

    /// The first provider with exactly this id.
    static std::optional<Provider> provider(std::string_view id,
                                            const std::vector<Provider>& providers);

    // The parsers of the tools' answers: pure functions, any thread. `zone` is a time-zone
    // identifier for the reset moments of claude's answer; empty means the current zone.

    /// The result text of claude's JSON answer.
    static QuotaResult<std::string> parseClaudeAnswer(std::string_view bytes);
    /// The "Current session" and "Current week" lines of claude's answer text.
    static QuotaResult<std::vector<Window>> parseUsageLines(std::string_view text, Date now,
                                                            std::string_view zone = {});
    /// agy's tab-separated limit lines.
    static QuotaResult<std::vector<Window>> parseAgyAnswer(std::string_view text);
    /// The newest rate-limit record in the tail of a Codex session file: never-empty windows and
    /// the record's own time when it has one.
    static std::optional<std::pair<std::vector<Window>, std::optional<Date>>>
    parseCodexRecord(std::string_view bytes);

    /// A reset time written in words ("3pm (Europe/Paris)", "Mar 9 at 10am") as a moment.
    static std::optional<Date> parseResetMoment(std::string_view text, Date now,
                                                std::string_view zone = {});
    /// The number right before the first "%", rounded half away from zero.
    static std::optional<std::int64_t> percentBeforeSign(std::string_view text);
    /// ISO-8601 with a fraction of a second, else without one.
    static std::optional<Date> parseRecordDate(std::string_view text);
};

ULMAR_ENUM_TEXT(AIQuota::Window::Kind, fiveHour, week)

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::AIQuota::Window)
ULMAR_CODING_EXTERN(ulmar::AIQuota::Provider)
ULMAR_CODING_EXTERN(ulmar::AIQuota)
