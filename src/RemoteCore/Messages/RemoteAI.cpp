/*
 * Orders a copy of the AI sessions, leaving the stored list untouched.
 */
#include "RemoteCore/Messages/RemoteAI.h"

#include <algorithm>

namespace ulmar {

std::vector<LiveProgress::Item> RemoteAI::orderedSessions() const {
    std::vector<LiveProgress::Item> ordered = sessions;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const LiveProgress::Item& a, const LiveProgress::Item& b) {
                         // Lower state values come first; within a state, a later since comes
                         // first, and stable_sort keeps ties in input order.
                         if (a.state != b.state) return a.state < b.state;
                         return a.since > b.since;
                     });
    return ordered;
}

} // namespace ulmar
