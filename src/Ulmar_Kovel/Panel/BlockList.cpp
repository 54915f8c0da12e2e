/*
 * Decides the open panel's column from the state and settings: `entries` walks the fixed
 * `allEntries` order and keeps each entry whose block is switched on and has something to show.
 * `nothingToSay` decides the empty entry, `hint` the companion hint, and `emptyText` chooses its
 * wording. Queue-group notices are kept out of the notice section and count toward the queue entry
 * instead. `acceptsDrops` and `droppedPaths` handle files dragged onto the panel, which the shelf
 * entry shows while `dropping`.
 */
#include "Ulmar_Kovel/Panel/BlockList.h"

#include "Platform/Text.h"
#include "Platform/WebURL.h"
#include "Ulmar_Kovel/Blocks/CalendarBlock.h"
#include "Ulmar_Kovel/Blocks/DevBlock.h"
#include "Ulmar_Kovel/Blocks/ScriptsBlock.h"
#include "Ulmar_Kovel/Blocks/SoundBlock.h"
#include "Ulmar_Kovel/Blocks/SystemLines.h"
#include "Ulmar_Kovel/Model/RevurDerived.h"
#include "Ulmar_Kovel/Shell/Texts.h"

#include <algorithm>

namespace ulmar::BlockList {

namespace {

// True when any of the three derived session lists (waiting, working, done) is non-empty.
bool hasSessions(const RevurState& state) {
    return !derived::waiting(state).empty() || !derived::working(state).empty() ||
           !derived::done(state).empty();
}

// True when any chosen block passes the given test, such as needing the companion.
bool anyOn(const RevurSettings& settings, bool (*marked)(RevurBlock)) {
    return std::any_of(settings.blocks().begin(), settings.blocks().end(), marked);
}

} // namespace

std::vector<RevurNotice> listedNotices(const RevurState& state) {
    std::vector<RevurNotice> listed;
    for (const auto& notice : state.notices)
        if (notice.group() != RevurNotice::Group::queue) listed.push_back(notice);
    return listed;
}

// Notices, asks, activities, Macs, shelf items, screenshots, the agenda and the system lines count
// even when their block is off. The github and note blocks count whenever they are on, so either
// being on keeps the empty entry away.
bool nothingToSay(const RevurState& state, const RevurSettings& settings, bool dropping) {
    auto on = [&](RevurBlock block) { return settings.blocks().contains(block); };
    return state.notices.empty() && state.asks.empty() &&
           (!on(RevurBlock::sessions) || state.sessions.empty()) &&
           (!on(RevurBlock::quota) || derived::shownProviders(state, settings).empty()) &&
           (!on(RevurBlock::queue) || state.queue.empty()) && state.activities.empty() &&
           !DevBlock::hasContent(state) && !on(RevurBlock::github) && state.macs.empty() &&
           state.shelf.empty() && state.screenshots.empty() &&
           state.agenda == Agenda::Day::empty() && !SystemLines::hasContent(state) &&
           !on(RevurBlock::note) && (!on(RevurBlock::shortcuts) || settings.shortcuts().empty()) &&
           (!on(RevurBlock::system) || !SoundBlock::hasContent(state, settings)) &&
           (!on(RevurBlock::calendar) || !CalendarBlock::hasContent(state)) && !dropping;
}

// A missing companion is reported before an outdated one, so at most one hint shows.
std::optional<std::string> hint(const RevurState& state, const RevurSettings& settings) {
    if (!state.veskoInstalled && anyOn(settings, RevurBlocks::needsVesko))
        return std::string(
            Texts::shown("Без Ulmar Vesko часть блоков пуста. Какие: в настройках."));
    if (state.veskoInstalled && !state.veskoTalks && anyOn(settings, RevurBlocks::needsVeskoTalks))
        return std::string(
            Texts::shown("Части блоков нужен более новый Ulmar Vesko. Каким: в настройках."));
    return std::nullopt;
}

// The queue is named only when its block is on and the companion is installed.
std::string emptyText(const RevurState& state, const RevurSettings& settings) {
    bool queue = settings.blocks().contains(RevurBlock::queue) && state.veskoInstalled;
    return std::string(Texts::shown(queue ? "Сейчас сказать нечего: никто не ждёт, очередь пуста."
                                          : "Сейчас сказать нечего: никто не ждёт."));
}

// `entries` depends on `hint` and `nothingToSay`, so a block added here also needs its case in
// `nothingToSay`.
std::vector<Entry> entries(const RevurState& state, const RevurSettings& settings, bool dropping) {
    auto on = [&](RevurBlock block) { return settings.blocks().contains(block); };
    auto shown = [&](Entry entry) {
        switch (entry) {
        case Entry::asks:
            return on(RevurBlock::sessions) && !state.asks.empty();
        case Entry::sessions:
            return on(RevurBlock::sessions) && hasSessions(state);
        case Entry::meeting:
            return on(RevurBlock::calendar) && state.agenda.soon.has_value();
        case Entry::notices:
            return !listedNotices(state).empty();
        case Entry::systemLines:
            // With the system block off, a finished timer still shows, so its end is never hidden.
            return on(RevurBlock::system) ? SystemLines::hasContent(state)
                                          : state.timerDone.has_value();
        case Entry::quota:
            // Shown whenever the block is on, even with no quota data.
            return on(RevurBlock::quota);
        case Entry::calendar:
            return on(RevurBlock::calendar) && CalendarBlock::hasContent(state);
        case Entry::queue:
            // Queue-group notices show here even when the queue is empty, since `listedNotices`
            // leaves them out of the notice section.
            return on(RevurBlock::queue) &&
                   (!state.queue.empty() ||
                    !derived::notices(state, RevurNotice::Group::queue).empty());
        case Entry::scripts:
            return on(RevurBlock::scripts) && ScriptsBlock::isShown(state);
        case Entry::dev:
            return on(RevurBlock::dev) && DevBlock::hasContent(state);
        case Entry::github:
            return on(RevurBlock::github);
        case Entry::macs:
            return on(RevurBlock::macs) && !state.macs.empty();
        case Entry::sound:
            return on(RevurBlock::system) && SoundBlock::hasContent(state, settings);
        case Entry::shortcuts:
            return on(RevurBlock::shortcuts) && !settings.shortcuts().empty();
        case Entry::note:
            return on(RevurBlock::note);
        case Entry::shelf:
            return on(RevurBlock::shelf) &&
                   (!state.shelf.empty() || !state.screenshots.empty() || dropping);
        case Entry::hint:
            return hint(state, settings).has_value();
        case Entry::empty:
            return nothingToSay(state, settings, dropping);
        }
        // Reached only for a value outside the enum; the switch has no default, so the compiler
        // can warn about a new entry left without a case.
        return false;
    };
    std::vector<Entry> list;
    for (Entry entry : allEntries)
        if (shown(entry)) list.push_back(entry);
    return list;
}

bool acceptsDrops(const RevurSettings& settings) {
    return settings.blocks().contains(RevurBlock::shelf);
}

std::vector<std::string> droppedPaths(std::string_view uriList) {
    std::vector<std::string> paths;
    while (!uriList.empty()) {
        auto end = uriList.find('\n');
        std::string_view line = uriList.substr(0, end);
        uriList = end == std::string_view::npos ? std::string_view() : uriList.substr(end + 1);
        // Lines may end in CRLF, so a trailing CR is dropped before parsing.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Lines starting with '#' are comments in this list format.
        if (line.empty() || line.front() == '#') continue;

        auto url = platform::WebURL::parse(line);
        if (!url || text::lowercased(url->scheme) != "file" || url->query || url->fragment)
            continue;
        if (url->authority && !url->authority->empty() && *url->authority != "localhost")
            continue; // a file of another machine
        auto path = platform::percentDecoded(url->path);
        // The check follows decoding, since "%00" would otherwise put a NUL into the path.
        if (!path || path->empty() || path->front() != '/' || path->find('\0') != std::string::npos)
            continue;
        paths.push_back(std::move(*path));
    }
    return paths;
}

} // namespace ulmar::BlockList
