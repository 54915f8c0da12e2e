#pragma once

#include "BrennCore/Store/Executor.h"

#include <functional>
#include <memory>

namespace ulmar {

/// Runs work every `interval` seconds on an executor until destroyed. The work may destroy the
/// timer that runs it; nothing fires after that.
class RepeatingTimer {
public:
    RepeatingTimer(Executor& executor, double interval, std::function<void()> work)
        : state_(std::make_shared<State>(State{executor, interval, std::move(work)})) {
        schedule(state_);
    }
    ~RepeatingTimer() { state_->alive = false; }
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    double interval() const { return state_->interval; }

private:
    struct State {
        Executor& executor;
        double interval;
        std::function<void()> work;
        bool alive = true;
    };

    static void schedule(const std::shared_ptr<State>& state) {
        state->executor.postAfter(state->interval, [state] {
            if (!state->alive) return;
            state->work();
            if (state->alive) schedule(state);
        });
    }

    std::shared_ptr<State> state_;
};

} // namespace ulmar
