#pragma once

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ulmar {

/// The AI coding sessions of one Mac, as every session reader reports them.
struct LiveProgress {
    /// Ordered by rank, not declaration: waiting < working < done.
    enum class State { working, waiting, done };

    struct Item {
        std::string id;    ///< stable across reads: session id, "herdr:<address>", "script:<id>"
        std::string title; ///< may be empty; an untitled item never leads
        State state = State::working;
        std::optional<std::int64_t> step;
        std::optional<std::int64_t> steps;
        std::optional<std::string> text;
        Date since;
        std::string kind; ///< "claude", "herdr" or "script"
        ULMAR_RECORD(Item, id, title, state, step, steps, text, since, kind)
    };

    struct Extra {
        std::optional<std::string> quotaName;
        std::optional<std::int64_t> quotaLeft;
        std::optional<std::int64_t> queue;
        bool isEmpty() const { return !quotaLeft && !queue; }
        ULMAR_RECORD(Extra, quotaName, quotaLeft, queue)
    };

    std::string mac;
    std::vector<Item> items;
    std::optional<Extra> extra;
    ULMAR_RECORD(LiveProgress, mac, items, extra)

    /// The item a Live Activity shows: most urgent state first, then the latest `since`.
    std::optional<Item> lead() const;
    /// Working and waiting items other than the lead.
    std::pair<std::int64_t, std::int64_t> othersCounts() const;
    /// Changes whenever what a Live Activity shows changes (dates do not enter it).
    std::string signature() const;
    bool anyWaiting() const;
    bool anyUnfinished() const;

    /// How far a sealed feed is cut down: the lead's title and text in characters, and how
    /// many other unfinished items travel as bare states.
    struct TrimLevel {
        std::size_t title;
        std::size_t text;
        std::size_t others;
    };
    static constexpr std::array<TrimLevel, 4> trimLevels{
        {{80, 120, 20}, {48, 64, 20}, {24, 32, 20}, {24, 32, 0}}};
    /// The longest sealed feed text, in characters (a push payload must hold it).
    static constexpr std::size_t sealedLimit = 2800;

    /// The feed sealed for the relay under a phone's 32-byte key (see SealedBox), cut down
    /// level by level until the text fits `sealedLimit`; nothing when the key is not 32 bytes
    /// or no level fits.
    std::optional<std::string> sealed(std::string_view key) const;
    /// The feed in a sealed text; nothing when it does not open under the key or decode.
    static std::optional<LiveProgress> unsealed(std::string_view text, std::string_view key);
};

ULMAR_ENUM_TEXT(LiveProgress::State, working, waiting, done)

constexpr int rank(LiveProgress::State s) {
    switch (s) {
    case LiveProgress::State::waiting:
        return 0;
    case LiveProgress::State::working:
        return 1;
    case LiveProgress::State::done:
        return 2;
    }
    return 0;
}
constexpr bool operator<(LiveProgress::State a, LiveProgress::State b) {
    return rank(a) < rank(b);
}
constexpr bool operator>(LiveProgress::State a, LiveProgress::State b) {
    return rank(a) > rank(b);
}
constexpr bool operator<=(LiveProgress::State a, LiveProgress::State b) {
    return rank(a) <= rank(b);
}
constexpr bool operator>=(LiveProgress::State a, LiveProgress::State b) {
    return rank(a) >= rank(b);
}

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::LiveProgress::Item)
ULMAR_CODING_EXTERN(ulmar::LiveProgress::Extra)
ULMAR_CODING_EXTERN(ulmar::LiveProgress)
