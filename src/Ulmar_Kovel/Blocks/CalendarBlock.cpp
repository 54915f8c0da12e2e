/*
 * Turns the model's agenda into display content for two views: one row for the meeting about to
 * start or running, and a calendar block with all-day titles, today's remaining meetings, a count
 * of more and tomorrow's first meeting. Both views build the join tooltip from a meeting link's
 * host. The block's lines share one start-time formatter and one colour lift. Every result is
 * computed afresh from the event, the state's clock and the given calendar.
 */
#include "Ulmar_Kovel/Blocks/CalendarBlock.h"

#include "BrennCore/Notices/Numbers.h"
#include "Platform/WebURL.h"
#include "Ulmar_Kovel/Shell/Texts.h"

#include <algorithm>
#include <cstdio>

namespace ulmar {

namespace MeetingRow {

// Three phrases: a countdown while minutesUntil is at least 1. Otherwise the seconds since the
// start, divided by 60 and made whole, pick "Начинается" below one minute and the running phrase
// after.
std::string timeText(const AgendaEvent& event, Date now) {
    std::int64_t minutes = event.minutesUntil(now);
    if (minutes >= 1) return Texts::withNumber("Через %lld мин", minutes);
    std::int64_t elapsed = Numbers::wholeNumber((now - event.start) / 60);
    if (elapsed < 1) return std::string(Texts::shown("Начинается"));
    return Texts::withNumber("Идёт %lld мин", elapsed);
}

// A link that fails to parse or has no host leaves the host empty, and the sentence is still
// returned.
std::string joinTooltip(const std::string& link) {
    std::string host;
    if (auto url = platform::WebURL::parse(link))
        if (auto name = url->host()) host = *name;
    return Texts::withText("Открыть встречу на %@ в браузере", Texts::isolated(host));
}

Content content(const AgendaEvent& event, Date now) {
    Content content;
    content.id = event.id;
    content.link = event.link();
    content.icon = content.link ? "video.fill" : "calendar";
    // Any minutesUntil below 6 picks amber, so it turns amber with five minutes left and stays
    // amber from then on.
    content.tint = event.minutesUntil(now) < 6 ? Tint::amber : Tint::primary;
    content.text = timeText(event, now) + " \u00b7 " + Texts::isolated(event.title);
    if (content.link) content.joinTooltip = joinTooltip(*content.link);
    return content;
}

} // namespace MeetingRow

namespace CalendarBlock {

// Refused access keeps the block visible so it can show the access prompt, even when the agenda is
// empty.
bool hasContent(const RevurState& state) {
    if (state.calendarAccess == RevurCalendar::Access::refused) return true;
    const auto& day = state.agenda;
    return !day.rest.empty() || !day.allDay.empty() || day.tomorrow.has_value();
}

// All three channels are scaled by one factor, which keeps the hue. Example: (0.2, 0.1, 0) has
// brightest 0.2 and is multiplied by 3.25, giving (0.65, 0.325, 0).
Colour eventColor(const AgendaEvent& event) {
    Colour colour{event.red, event.green, event.blue};
    double brightest = std::max({colour.red, colour.green, colour.blue});
    // With the floor at 0.001, an all-zero colour is multiplied by 650 and stays black.
    if (!(brightest > 0.001)) brightest = 0.001; // also a colour that is not a number
    if (brightest < 0.65)
        for (double* channel : {&colour.red, &colour.green, &colour.blue})
            *channel *= 0.65 / brightest;
    // The lift never raises a channel above 0.65, so this cap only affects channels that arrive
    // above 1.
    for (double* channel : {&colour.red, &colour.green, &colour.blue})
        *channel = std::min(*channel, 1.0);
    return colour;
}

std::string timeText(Date start, const platform::Calendar& calendar, std::string_view locale) {
    if (auto text = calendar.formatted(start.secondsSince1970, "jm", locale)) return *text;
    // Without ICU the 24-hour clock is the least surprising form.
    auto fields = calendar.fields(start.secondsSince1970);
    // With neither a formatted text nor fields, the time column is left empty.
    if (!fields) return {};
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(fields->hour),
                  static_cast<int>(fields->minute));
    return text;
}

namespace {

// Only the tomorrow line gets the label and the secondary title tint. Only today's lines get
// running state and a join link, so a tomorrow line never offers joining.
Line line(const AgendaEvent& event, bool today, Date now, const platform::Calendar& calendar,
          std::string_view locale) {
    Line line;
    if (!today) line.label = std::string(Texts::shown("Завтра"));
    line.time = timeText(event.start, calendar, locale);
    line.dot = eventColor(event);
    line.hollow = event.tentative;
    line.title = event.title;
    line.titleTint = today ? Tint::primary : Tint::secondary;
    if (today) {
        // A meeting starting exactly at now already counts as running.
        line.running = !(event.start > now);
        line.link = event.link();
        if (line.link) line.joinTooltip = MeetingRow::joinTooltip(*line.link);
    }
    return line;
}

} // namespace

Content content(const RevurState& state, const platform::Calendar& calendar,
                std::string_view locale) {
    Content content;
    const auto& day = state.agenda;
    content.accessPrompt = state.calendarAccess == RevurCalendar::Access::refused;
    // Each all-day title is isolated on its own, so the ", " separators stay outside the titles.
    if (!day.allDay.empty()) {
        std::string titles;
        for (const auto& event : day.allDay) {
            if (!titles.empty()) titles += ", ";
            titles += Texts::isolated(event.title);
        }
        content.allDay = std::string(Texts::shown("Весь день: ")) + titles;
    }
    for (const auto& event : day.rest)
        content.today.push_back(line(event, true, state.now, calendar, locale));
    if (day.more >= 1) content.more = Texts::withNumber("ещё %lld", day.more);
    if (day.tomorrow) content.tomorrow = line(*day.tomorrow, false, state.now, calendar, locale);
    return content;
}

} // namespace CalendarBlock

} // namespace ulmar
