/*
 * Builds and queries the stored quota readings. A window keys itself by kind and scope. A provider
 * narrows its windows to the main ones and judges each against its reading time: no reading means
 * unknown, and a reset passed since the reading means a refresh is due. Only windows that are
 * still valid compete for the tightest.
 */
#include "BrennCore/Quota/AIQuota.h"
#include "BrennCore/Store/JsonCoding.h"

#include <algorithm>

namespace ulmar {

// For example, 130 is stored as 100 and -5 as 0.
AIQuota::Window::Window(Kind kind, std::optional<std::string> scope, std::int64_t remaining,
                        std::optional<Date> resets)
    : kind(kind), scope(std::move(scope)), remaining(std::clamp<std::int64_t>(remaining, 0, 100)),
      resets(resets) {}

// For example, a main five-hour window gives "fiveHour|" and a scoped week window gives "week|"
// followed by its scope.
std::string AIQuota::Window::id() const {
    std::string text(enumText(kind));
    text += '|';
    if (scope) text += *scope;
    return text;
}

// A function-local static, built once on first call and shared by all callers.
const std::vector<std::string>& AIQuota::providerIDs() {
    static const std::vector<std::string> ids{"claude", "codex", "agy"};
    return ids;
}

// Returns a copy of the first match in list order; duplicates after it are never seen.
std::optional<AIQuota::Provider> AIQuota::provider(std::string_view id,
                                                   const std::vector<Provider>& providers) {
    for (const auto& p : providers)
        if (p.id == id) return p;
    return std::nullopt;
}

std::string AIQuota::Provider::name() const {
    if (id == "claude") return "Claude";
    if (id == "codex") return "Codex";
    if (id == "agy") return "Gemini";
    return id;
}

// Only a five-hour window placed against a week window counts as "less". The stable sort therefore
// moves five-hour windows ahead and keeps every other pair in its order.
std::vector<AIQuota::Window> AIQuota::Provider::mainWindows() const {
    std::vector<Window> main;
    for (const auto& w : windows)
        if (!w.scope) main.push_back(w);
    if (main.empty()) main = windows;
    std::stable_sort(main.begin(), main.end(), [](const Window& a, const Window& b) {
        return a.kind == Window::Kind::fiveHour && b.kind == Window::Kind::week;
    });
    return main;
}

namespace {
// The window reset after the provider was read, so its stored percent means nothing now.
bool resetSinceReading(const AIQuota::Window& window, Date readAt, Date now) {
    // True only when the reset falls after the reading and at or before now. For example, read at
    // 10:00 with a reset at 12:00 is true at 12:30 and false at 11:59.
    return window.resets && now >= *window.resets && readAt < *window.resets;
}
} // namespace

AIQuota::WindowState AIQuota::Provider::state(const Window& window, Date now) const {
    // Without a reading time, no window's percent can be trusted.
    if (!readAt) return WindowState::unknown();
    if (resetSinceReading(window, *readAt, now)) return WindowState::needsRefresh();
    return WindowState::known(window.remaining);
}

std::optional<AIQuota::Window> AIQuota::Provider::tightestWindow(Date now) const {
    if (!readAt) return std::nullopt;
    std::optional<Window> tightest;
    for (const auto& w : mainWindows()) {
        if (resetSinceReading(w, *readAt, now)) continue;
        // The strict comparison makes the earlier window in main order win a tie.
        if (!tightest || w.remaining < tightest->remaining) tightest = w;
    }
    return tightest;
}

} // namespace ulmar

ULMAR_CODING_INSTANCE(ulmar::AIQuota::Window)
ULMAR_CODING_INSTANCE(ulmar::AIQuota::Provider)
ULMAR_CODING_INSTANCE(ulmar::AIQuota)
