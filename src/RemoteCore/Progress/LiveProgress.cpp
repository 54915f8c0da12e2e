/*
 * Sums up a list of progress items. lead picks one item to show. othersCounts counts the working
 * and waiting items left after it. signature joins both, with the optional extra quota and queue
 * figures, into one pipe-separated string, so two states can be compared by text alone. lead is
 * called again in each of the other two, so they always agree on the leader.
 */
#include "RemoteCore/Progress/LiveProgress.h"
#include "BrennCore/Store/JsonCoding.h"

#include <algorithm>

namespace ulmar {

// Skips items with an empty title. A smaller State value wins; between equal states the later
// since wins. An equal since keeps the first one found.
std::optional<LiveProgress::Item> LiveProgress::lead() const {
    const Item* best = nullptr;
    for (const auto& item : items) {
        if (item.title.empty()) continue;
        if (!best ||
            (item.state == best->state ? item.since > best->since : item.state < best->state))
            best = &item;
    }
    if (!best) return std::nullopt;
    return *best;
}

std::pair<std::int64_t, std::int64_t> LiveProgress::othersCounts() const {
    auto leader = lead();
    std::pair<std::int64_t, std::int64_t> counts{0, 0};
    for (const auto& item : items) {
        // Skips the leader by id only when there is one; untitled items are always counted, even
        // when they share the leader's id.
        if (leader && !item.title.empty() && item.id == leader->id) continue;
        if (item.state == State::working) ++counts.first;
        if (item.state == State::waiting) ++counts.second;
    }
    return counts;
}

std::string LiveProgress::signature() const {
    auto number = [](const std::optional<std::int64_t>& n) {
        return n ? std::to_string(*n) : std::string("-");
    };
    auto text = [](const std::optional<std::string>& t) { return t ? *t : std::string("-"); };
    std::vector<std::string> parts;
    auto leader = lead();
    if (leader) {
        parts = {leader->id,           std::string(enumText(leader->state)),
                 number(leader->step), number(leader->steps),
                 text(leader->text),   leader->title};
    } else {
        // Six dashes hold the leader's places, so the two counts always land in fields 7 and 8.
        parts.assign(6, "-");
    }
    auto [working, waiting] = othersCounts();
    parts.push_back(std::to_string(working));
    parts.push_back(std::to_string(waiting));
    if (extra) {
        parts.push_back(text(extra->quotaName));
        parts.push_back(number(extra->quotaLeft));
        parts.push_back(number(extra->queue));
    } else {
        // Three dashes keep the field count at 11 with or without extra.
        parts.insert(parts.end(), 3, "-");
    }
    std::string joined;
    // Example: no items and no extra give "-|-|-|-|-|-|0|0|-|-|-".
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) joined.push_back('|');
        joined += parts[i];
    }
    return joined;
}

bool LiveProgress::anyWaiting() const {
    return std::any_of(items.begin(), items.end(),
                       [](const Item& i) { return i.state == State::waiting; });
}

// An empty list gives false.
bool LiveProgress::anyUnfinished() const {
    return std::any_of(items.begin(), items.end(),
                       [](const Item& i) { return i.state != State::done; });
}

} // namespace ulmar

// Builds the JSON coding of the progress records once.
ULMAR_CODING_INSTANCE(ulmar::LiveProgress::Item)
ULMAR_CODING_INSTANCE(ulmar::LiveProgress::Extra)
ULMAR_CODING_INSTANCE(ulmar::LiveProgress)
