#pragma once

// The open panel's quota block: per chosen provider its name, the reading's age, the weekly
// sparkline and one cell per window, with the scoped windows folded under a toggle.

#include "BrennCore/Quota/AIQuota.h"
#include "BrennCore/Quota/AIQuotaHistory.h"
#include "Platform/Calendar.h"
#include "Ulmar_Kovel/Model/RevurSettings.h"
#include "Ulmar_Kovel/Model/RevurState.h"
#include "Ulmar_Kovel/Panel/RevurPalette.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar::QuotaRows {

inline constexpr double nameWidth = 96;
inline constexpr double barHeight = 3;
inline constexpr double barMinimum = 3;
inline constexpr std::string_view refreshTooltip =
    "Спросить остатки у программ сейчас. Запрос к модели не делается.";
inline constexpr std::string_view forecastTooltip =
    "Примерно: при темпе расхода с начала этого окна. Темп следующих часов может быть другим.";

/// "не прочитано", "только что", "N мин назад" (1 to 89) or "N ч назад".
std::string readAge(const std::optional<Date>& readAt, Date now);

/// The filled part of a cell's bar: the percentage of the width, at least 3 points.
double barWidth(double cellWidth, std::int64_t remaining);

struct ReadLine {
    bool warning = false; ///< the last read failed: the amber triangle
    std::string age;
    std::string tooltip;
    bool operator==(const ReadLine&) const = default;
};

struct Cell {
    std::string id; ///< the window's id
    std::string value;
    RevurPalette::Colour valueColour = RevurPalette::white;
    bool equalDigits = false;
    std::optional<std::int64_t> fill; ///< percent left, only while known
    RevurPalette::Colour barColour = RevurPalette::good;
    std::optional<std::string> reset; ///< "цифра устарела" or "сброс ⁨time⁩"
    std::optional<std::string> forecast; ///< "≈ хватит до ⁨time⁩", amber
    bool operator==(const Cell&) const = default;
};

struct ScopeRow {
    std::string scope;
    std::vector<Cell> cells; ///< five-hour windows before week windows
    bool operator==(const ScopeRow&) const = default;
};

struct Section {
    std::string id;
    std::string name;
    ReadLine read;
    std::vector<AIQuotaHistory::Point> spark; ///< empty: no sparkline
    std::vector<Cell> cells;
    std::optional<std::string> toggle; ///< "Отдельные лимиты: N"
    bool unfolded = false;
    std::vector<ScopeRow> scopes; ///< only while unfolded, in text order
    bool operator==(const Section&) const = default;
};

struct Content {
    std::string buttonText; ///< "Обновить" or "Читаю…"
    bool buttonEnabled = true;
    std::optional<std::string> empty; ///< when no provider is shown
    std::vector<Section> sections;
    bool operator==(const Content&) const = default;
};

/// How time texts are written.
struct Moments {
    const platform::Calendar& calendar;
    std::string_view locale;
};

Cell cell(const AIQuota::Provider& provider, const AIQuota::Window& window, const RevurState& state,
          std::int64_t lowPercent, const Moments& moments);

/// `moreOf`: the providers whose scoped windows are unfolded.
Content content(const RevurState& state, const RevurSettings& settings,
                const std::set<std::string>& moreOf, const Moments& moments);

/// The toggle: folds an unfolded provider, unfolds a folded one.
void toggle(std::set<std::string>& moreOf, const std::string& id);

} // namespace ulmar::QuotaRows
