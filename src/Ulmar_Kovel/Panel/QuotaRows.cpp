/*
 * Builds the quota block of the open panel as plain values that can be compared, from the model
 * state and settings. `content` walks the shown providers. For each one it makes a `Section` with
 * the read line, the sparkline points and one `Cell` per main window. When the provider's id is in
 * `moreOf`, the section also gets one `ScopeRow` per distinct scope. `cell` turns one window's
 * state into its text, bar fill and colours, reset line and forecast. `toggle` flips an id in
 * `moreOf`, and `content` reads that set on the next build.
 */
#include "Ulmar_Kovel/Panel/QuotaRows.h"

#include "Platform/Text.h"
#include "Ulmar_Kovel/Blocks/QuotaSpark.h"
#include "Ulmar_Kovel/Model/RevurDerived.h"
#include "Ulmar_Kovel/Panel/MomentText.h"
#include "Ulmar_Kovel/Panel/RowParts.h"
#include "Ulmar_Kovel/Shell/Texts.h"

#include <algorithm>

namespace ulmar::QuotaRows {

using Kind = AIQuota::Window::Kind;
using Case = AIQuota::WindowState::Case;

std::string readAge(const std::optional<Date>& readAt, Date now) {
    if (!readAt) return std::string(Texts::shown("не прочитано"));
    // Any age below one minute counts as just now. Under 90 minutes the age is shown in minutes.
    // From 90 on it is shown in whole hours by integer division: 89 gives "89 мин назад", 90 gives
    // 90 / 60 = "1 ч назад", and 150 gives "2 ч назад".
    std::int64_t minutes = RowParts::ageMinutes(*readAt, now);
    if (minutes < 1) return std::string(Texts::shown("только что"));
    if (minutes < 90) return Texts::withNumber("%lld мин назад", minutes);
    return Texts::withNumber("%lld ч назад", minutes / 60);
}

double barWidth(double cellWidth, std::int64_t remaining) {
    // The width is the percentage of the cell width, floored at `barMinimum` so an empty window
    // still shows a sliver. A 200-wide cell at 40 gives 80; at 0 it gives 0, which is raised to 3.
    return std::max(barMinimum, cellWidth * static_cast<double>(remaining) / 100);
}

namespace {

std::string isolatedMoment(Date date, Date now, const Moments& moments) {
    // Time texts go through `text::isolated`, which gives the reset and forecast lines the
    // marked-off time the header shows.
    return text::isolated(momentText(date, now, moments.calendar, moments.locale));
}

ReadLine readLine(const AIQuota::Provider& provider, Date now) {
    ReadLine line;
    // A failed last read sets the warning and the error tooltip even when an older reading time
    // still exists, so the age shown is that of the last good read.
    line.warning = provider.error.has_value();
    line.age = readAge(provider.readAt, now);
    line.tooltip = provider.error ? std::string(Texts::shown("Последнее чтение не удалось: ")) +
                                        *provider.error
                                  : std::string(Texts::shown("Когда прочитаны эти цифры"));
    return line;
}

} // namespace

Cell cell(const AIQuota::Provider& provider, const AIQuota::Window& window, const RevurState& state,
          std::int64_t lowPercent, const Moments& moments) {
    // The window's state is computed once against `state.now`. The switch below and the later
    // reset and forecast checks all branch on that one value.
    bool week = window.kind == Kind::week;
    auto windowState = provider.state(window, state.now);
    Cell cell;
    cell.id = window.id();
    switch (windowState.state) {
    case Case::known:
        cell.value =
            Texts::withNumber(week ? "%lld% за неделю" : "%lld% за 5 ч", windowState.percent);
        cell.equalDigits = true;
        cell.fill = windowState.percent;
        // The bar stays green at the threshold itself. With `lowPercent` 20, a value of 20 is good
        // and 19 turns amber.
        cell.barColour =
            windowState.percent >= lowPercent ? RevurPalette::good : RevurPalette::warning;
        break;
    // Only the known case sets `fill`. A stale or unknown window shows secondary text with no bar.
    case Case::needsRefresh:
        cell.value = Texts::shown(week ? "Неделя: был сброс" : "5 ч: был сброс");
        cell.valueColour = RevurPalette::secondary;
        break;
    case Case::unknown:
        cell.value = Texts::shown(week ? "Неделя: нет данных" : "5 ч: нет данных");
        cell.valueColour = RevurPalette::secondary;
        break;
    }
    // The stale note wins over the reset time. Otherwise a reset time is shown only while it is
    // still ahead of now, so a reset that has already passed leaves the line empty.
    if (windowState.state == Case::needsRefresh)
        cell.reset = std::string(Texts::shown("цифра устарела"));
    else if (window.resets && *window.resets - state.now > 0)
        cell.reset =
            Texts::withText("сброс %@", isolatedMoment(*window.resets, state.now, moments));
    // A forecast is asked for only when the percentage is known. Only a `runsOut` outcome produces
    // text; any other outcome, or none, leaves the line empty.
    if (windowState.state == Case::known) {
        auto forecast = AIQuotaHistory::forecast(window, provider.id, state.history, state.now);
        if (forecast && forecast->outcome == AIQuotaHistory::Forecast::Case::runsOut)
            cell.forecast = Texts::withText("≈ хватит до %@",
                                            isolatedMoment(forecast->date, state.now, moments));
    }
    return cell;
}

Content content(const RevurState& state, const RevurSettings& settings,
                const std::set<std::string>& moreOf, const Moments& moments) {
    Content content;
    content.buttonText = Texts::shown(state.refreshing ? "Читаю…" : "Обновить");
    content.buttonEnabled = !state.refreshing;
    auto providers = derived::shownProviders(state, settings);
    // With no providers the loop below does not run, so `sections` stays empty and only the empty
    // text and the button are filled.
    if (providers.empty())
        content.empty =
            Texts::shown(state.refreshing ? "Читаю остатки…" : "Остатки ещё не прочитаны.");

    // The threshold is read once and shared by every cell, scoped cells included.
    std::int64_t low = settings.lowPercent();
    for (const auto& provider : providers) {
        Section section;
        section.id = provider.id;
        section.name = provider.name();
        section.read = readLine(provider, state.now);
        if (auto points = QuotaSpark::series(provider, state.history)) section.spark = *points;
        for (const auto& window : provider.mainWindows())
            section.cells.push_back(cell(provider, window, state, low, moments));

        // A `std::set` drops duplicate scopes and sorts them, so the toggle counts distinct
        // scopes. Scoped rows come out in that sorted order.
        std::set<std::string> scopes;
        for (const auto& window : provider.windows)
            if (window.scope) scopes.insert(*window.scope);
        if (!scopes.empty()) {
            section.toggle =
                Texts::withNumber("Отдельные лимиты: %lld", static_cast<long long>(scopes.size()));
            // A provider counts as unfolded only if it has scopes. An id in `moreOf` for a
            // provider without scoped windows changes nothing.
            section.unfolded = moreOf.contains(provider.id);
        }
        if (section.unfolded) {
            for (const auto& scope : scopes) {
                ScopeRow row{scope, {}};
                // Each scope row lists its five-hour windows before its week windows. A scoped
                // window of any other kind gets no cell.
                for (Kind kind : {Kind::fiveHour, Kind::week})
                    for (const auto& window : provider.windows)
                        if (window.scope == scope && window.kind == kind)
                            row.cells.push_back(cell(provider, window, state, low, moments));
                section.scopes.push_back(std::move(row));
            }
        }
        content.sections.push_back(std::move(section));
    }
    return content;
}

void toggle(std::set<std::string>& moreOf, const std::string& id) {
    // `erase` returns the number of removed ids. Zero means the id was folded, so it is inserted
    // instead; calling this twice restores the set.
    if (!moreOf.erase(id)) moreOf.insert(id);
}

} // namespace ulmar::QuotaRows
