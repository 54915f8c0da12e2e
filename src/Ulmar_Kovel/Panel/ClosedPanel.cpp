/*
 * Builds the closed panel's two "ears", short rows made of symbols, texts and coloured dots.
 * `leftEar` goes down a fixed priority list (critical notice, imminent meeting, permission asks,
 * waiting sessions, other urgent notice, finished timer, Caps Lock, a just-finished session, a
 * restored quota, camera, live microphone) and returns the first that applies. `rightEar` shows a
 * running timer unless the tightest quota is below the low threshold, and otherwise that quota.
 * Both return an empty item when nothing applies, and `EarItem::text` gives the item's words
 * alone.
 */
#include "Ulmar_Kovel/Panel/ClosedPanel.h"

#include "Platform/Text.h"
#include "Ulmar_Kovel/Model/RevurDerived.h"
#include "Ulmar_Kovel/Panel/NoticeTexts.h"

#include <cmath>
#include <set>

namespace ulmar {

namespace {

using Which = EarItem::Which;
using Palette = RevurPalette;

constexpr double accentDot = 7;
constexpr double deviceDot = 6;

// Wraps which-kind and parts into an `EarItem`; `Which` tells the views what the item stands for.
EarItem item(Which which, std::vector<EarPart> parts) {
    return {which, std::move(parts)};
}

EarItem noticeItem(const RevurNotice& notice) {
    auto colour = noticeColor(notice);
    return item(Which::notice, {EarPart::symbol(std::string(noticeSymbol(notice)), colour),
                                EarPart::text(noticeShortTitle(notice), colour)});
}

// Minutes are rounded up from the seconds left: 30 s gives ceil(0.5) = 1, so "· 1 мин"; an event
// starting now or already started gives 0 or less, so "· сейчас". Up to 5 minutes is shown in the
// warning colour. An accent dot is added when sessions or asks also wait behind the meeting.
EarItem meetingItem(const AgendaEvent& event, const RevurState& state, bool moreWaits,
                    Palette::Colour accent) {
    // Minutes rounded up, so a meeting 30 s away is "1 мин", not "now".
    double seconds = event.start - state.now;
    double minutes = std::ceil(seconds / 60);
    auto colour = minutes > 5 ? Palette::white : Palette::warning;
    std::vector<EarPart> parts{EarPart::symbol(event.link() ? "video.fill" : "calendar", colour),
                               EarPart::text("Встреча", colour)};
    auto when =
        EarPart::text(minutes < 1 ? std::string("· сейчас")
                                  : "· " + std::to_string(static_cast<long long>(minutes)) + " мин",
                      colour);
    when.equalDigits = true;
    when.keep = true;
    parts.push_back(when);
    if (moreWaits) parts.push_back(EarPart::dot(accentDot, accent));
    return item(Which::meeting, std::move(parts));
}

EarItem waitingItem(std::size_t count, const std::optional<RevurNotice>& urgent, bool caps,
                    Palette::Colour accent) {
    std::vector<EarPart> parts{EarPart::dot(accentDot, accent),
                               EarPart::text("Ждут вас: " + std::to_string(count), accent)};
    // An urgent notice's symbol takes the place of the Caps Lock symbol; only one extra symbol is
    // shown.
    if (urgent)
        parts.push_back(EarPart::symbol(std::string(noticeSymbol(*urgent)), noticeColor(*urgent)));
    else if (caps)
        parts.push_back(EarPart::symbol("capslock.fill", Palette::white));
    return item(Which::waiting, std::move(parts));
}

// Live unless every microphone in use is muted: in-use {3, 7} with muted {3} differ, so live;
// muted {3, 7} equals in-use, so not live.
bool microphonesLive(const RevurSystem::Capture& capture) {
    if (capture.microphones.empty()) return false;
    std::set<std::uint32_t> inUse, muted(capture.muted.begin(), capture.muted.end());
    for (const auto& microphone : capture.microphones)
        inUse.insert(microphone.id);
    return inUse != muted;
}

EarItem quotaItem(const derived::TightestQuota& tightest, std::int64_t lowPercent) {
    // Strictly below: with a low threshold of 20, 19% is low and 20% is not.
    bool low = tightest.window.remaining < lowPercent;
    auto colour = low ? Palette::warning : Palette::white;
    std::vector<EarPart> parts;
    if (low) parts.push_back(EarPart::symbol("exclamationmark.triangle.fill", colour));
    parts.push_back(EarPart::text(tightest.provider.name(), colour));
    auto percent = EarPart::text(std::to_string(tightest.window.remaining) + "%", colour);
    percent.equalDigits = true;
    parts.push_back(percent);
    auto labelColour = Palette::secondary;
    if (low) {
        labelColour = Palette::warning;
        labelColour.alpha = 0.8;
    }
    // Any window kind other than the five-hour one is labelled as the weekly window.
    parts.push_back(EarPart::text(
        tightest.window.kind == AIQuota::Window::Kind::fiveHour ? "5 ч" : "нед", labelColour));
    return item(Which::quota, std::move(parts));
}

} // namespace

EarPart EarPart::symbol(std::string name, RevurPalette::Colour colour) {
    return {Kind::symbol, std::move(name), colour};
}

EarPart EarPart::text(std::string text, RevurPalette::Colour colour) {
    return {Kind::text, std::move(text), colour};
}

EarPart EarPart::dot(double size, RevurPalette::Colour colour) {
    EarPart part{Kind::dot, {}, colour};
    part.size = size;
    return part;
}

// Only text parts are joined, with single spaces; symbols and dots are left out, so the meeting
// item reads "Встреча · 5 мин".
std::string EarItem::text() const {
    std::string joined;
    for (const auto& part : parts) {
        if (part.kind != EarPart::Kind::text) continue;
        if (!joined.empty()) joined += " ";
        joined += part.value;
    }
    return joined;
}

namespace ClosedPanel {

// Keeps the chosen accent's colour but always makes it fully opaque.
RevurPalette::Colour accent(const RevurSettings& settings) {
    auto colour = settings.accentColor();
    return {colour.red, colour.green, colour.blue, 1};
}

EarItem leftEar(const RevurState& state, const RevurSettings& settings) {
    auto accentColour = accent(settings);
    auto urgent = derived::urgentNotice(state);
    // Only a critical notice outranks a meeting; a lesser urgent notice waits until after asks and
    // waiting sessions.
    if (urgent && urgent->level == RevurNotice::Level::critical) return noticeItem(*urgent);
    auto waiting = derived::waiting(state);
    if (state.agenda.soon)
        return meetingItem(*state.agenda.soon, state, !waiting.empty() || !state.asks.empty(),
                           accentColour);
    if (!state.asks.empty())
        return item(
            Which::asks,
            {EarPart::symbol("hand.raised.fill", accentColour),
             EarPart::text("Ждёт разрешения: " + std::to_string(state.asks.size()), accentColour)});
    // The waiting item takes the urgent notice, so that notice shows as its symbol here rather
    // than as its own item.
    if (!waiting.empty()) return waitingItem(waiting.size(), urgent, state.caps, accentColour);
    if (urgent) return noticeItem(*urgent);
    if (state.timerDone) {
        bool rest = state.timerDone->kind == RevurTimer::Kind::rest;
        return item(
            Which::timerDone,
            {EarPart::symbol("timer", Palette::warning),
             EarPart::text(rest ? "Перерыв закончился" : "Таймер закончился", Palette::warning)});
    }
    if (state.caps)
        return item(Which::caps, {EarPart::symbol("capslock.fill", Palette::white),
                                  EarPart::text("Caps Lock", Palette::white)});
    if (auto done = derived::justDone(state))
        return item(Which::done,
                    {EarPart::symbol("checkmark.circle.fill", Palette::good),
                     EarPart::text("Готово: " + text::isolated(done->title), Palette::white)});
    // A restored provider not found among the current quota's providers falls through to the
    // device checks.
    if (state.restored)
        if (auto provider = AIQuota::provider(state.restored->provider, state.quota.providers))
            return item(Which::restored,
                        {EarPart::text(provider->name() + ": лимит обновился", Palette::white)});
    if (state.capture.camera)
        return item(Which::camera, {EarPart::dot(deviceDot, Palette::good),
                                    EarPart::text("Камера", Palette::secondary)});
    if (microphonesLive(state.capture))
        return item(Which::microphone, {EarPart::dot(deviceDot, Palette::orange),
                                        EarPart::text("Микрофон", Palette::secondary)});
    // An empty item when nothing applies.
    return {};
}

// The tightest quota is computed once and serves both the timer branch and the plain quota branch.
EarItem rightEar(const RevurState& state, const RevurSettings& settings) {
    auto tightest = derived::tightestQuota(state, settings);
    if (state.timer) {
        // A low quota outranks the running timer, so the timer's minutes are hidden while the
        // quota is below the threshold.
        if (tightest && tightest->window.remaining < settings.lowPercent())
            return quotaItem(*tightest, settings.lowPercent());
        auto minutes = EarPart::text(std::to_string(state.timer->minutesLeft(state.now)) + " мин",
                                     Palette::white);
        minutes.equalDigits = true;
        return item(Which::timer, {EarPart::symbol("timer", Palette::white), minutes});
    }
    if (tightest) return quotaItem(*tightest, settings.lowPercent());
    return {};
}

} // namespace ClosedPanel
} // namespace ulmar
