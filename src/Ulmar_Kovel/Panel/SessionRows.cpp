/*
 * Turns live session progress into panel rows. detail builds a row's second line from its state,
 * its age, its step counters and optional text. row picks the mark and colours by state and adds
 * the open tooltip. content lists waiting, then working, then done sessions, cuts the list to
 * rowLimit and counts what was left out.
 */
#include "Ulmar_Kovel/Panel/SessionRows.h"

#include "Platform/Text.h"
#include "Ulmar_Kovel/Model/RevurDerived.h"
#include "Ulmar_Kovel/Panel/ClosedPanel.h"
#include "Ulmar_Kovel/Panel/RowParts.h"
#include "Ulmar_Kovel/Shell/Texts.h"

namespace ulmar::SessionRows {

using State = LiveProgress::State;

std::string detail(const LiveProgress::Item& item, Date now) {
    std::string text;
    switch (item.state) {
    case State::waiting:
        text = Texts::withNumber("ждёт %lld мин", RowParts::ageMinutes(item.since, now));
        break;
    case State::working:
        // A working item needs both step and steps for the counter. Without them it returns a
        // fixed label, and any item text is left off.
        if (!item.step || !item.steps) return std::string(Texts::shown("за работой"));
        text = Texts::withNumbers("шаг %lld из %lld", {*item.step, *item.steps});
        break;
    case State::done:
        // Done rows return at once, so their item text is never added.
        return Texts::withNumber("готово %lld мин назад", RowParts::ageMinutes(item.since, now));
    }
    // Only waiting rows and working rows with counters reach this line. Non-empty text is added
    // after a middle dot.
    if (item.text && !item.text->empty()) text += " \u00b7 " + text::isolated(*item.text);
    return text;
}

Row row(const LiveProgress::Item& item, const RevurState& state,
        const RevurPalette::Colour& accent) {
    Row row;
    row.item = item;
    row.title = item.title;
    switch (item.state) {
    case State::waiting:
        row.mark = Mark::dot;
        row.markColour = accent;
        row.titleColour = accent;
        break;
    // Working rows keep Row's default mark and colours.
    case State::working:
        break;
    case State::done:
        row.mark = Mark::check;
        row.markColour = RevurPalette::good;
        row.titleColour = RevurPalette::secondary;
        break;
    }
    row.detail = detail(item, state.now);
    bool herdr = item.kind == "herdr";
    // Rows of kind "herdr" get an open tooltip only when veskoInstalled is set. Rows of every
    // other kind always get one.
    if (!herdr || state.veskoInstalled)
        row.openTooltip =
            std::string(Texts::shown(herdr ? "Открыть терминал этого агента в Ulmar Vesko"
                                           : "Перейти к программе, в которой идёт эта сессия"));
    return row;
}

Content content(const RevurState& state, const RevurSettings& settings) {
    std::vector<LiveProgress::Item> list = derived::waiting(state);
    for (auto* more : {&derived::working, &derived::done})
        for (auto& item : more(state))
            list.push_back(std::move(item));
    // The cut comes after the ordering, so done rows are dropped first, then working ones.
    if (list.size() > rowLimit) list.resize(rowLimit);

    Content content;
    auto accent = ClosedPanel::accent(settings);
    for (const auto& item : list)
        content.rows.push_back(row(item, state, accent));
    // The count is taken against all of state.sessions, so sessions missing from the three derived
    // lists also count. Example: 12 sessions and 8 rows give a count of 4. An empty list shows no
    // count at all.
    if (!list.empty() && list.size() < state.sessions.size())
        content.more = Texts::withNumber(
            "ещё %lld", static_cast<long long>(state.sessions.size() - list.size()));
    return content;
}

} // namespace ulmar::SessionRows
