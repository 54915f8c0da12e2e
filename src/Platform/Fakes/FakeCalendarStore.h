/*
 * A CalendarStore test double that reads and writes a State the test owns, so the test can inspect
 * it after the store is gone. made grows in each constructor, which counts how many stores were
 * built. Each query records its span and calendars. observe keeps the callback so the test can
 * call it to mimic a change.
 */
#pragma once

#include "Platform/CalendarStore.h"

#include <algorithm>

namespace ulmar::platform {

/// A calendar store made of plain fields; counts the event queries.
class FakeCalendarStore final : public CalendarStore {
public:
    struct State {
        Access access = Access::granted;
        std::vector<Calendar> calendars;
        std::vector<std::pair<std::string, Event>> events; ///< calendar id, event
        int queries = 0;
        std::optional<std::pair<double, double>> lastSpan;
        std::vector<std::string> lastCalendars;
        std::function<void()> changed; ///< what the reader registered
        int made = 0;
    };

    explicit FakeCalendarStore(State& state) : state_(state) { ++state_.made; }

    Access access() override { return state_.access; }
    std::vector<Calendar> calendars() override { return state_.calendars; }
    std::vector<Event> events(double start, double end,
                              const std::vector<std::string>& calendarIDs) override {
        ++state_.queries;
        state_.lastSpan = {start, end};
        state_.lastCalendars = calendarIDs;
        std::vector<Event> result;
        // Returns stored events in stored order for any listed calendar, ignoring the span; a
        // calendar id listed twice does not duplicate events.
        for (const auto& [calendar, event] : state_.events)
            if (std::find(calendarIDs.begin(), calendarIDs.end(), calendar) != calendarIDs.end())
                result.push_back(event);
        return result;
    }
    void observe(std::function<void()> changed) override { state_.changed = std::move(changed); }

private:
    State& state_;
};

} // namespace ulmar::platform
