#pragma once

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <optional>
#include <string>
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
