#pragma once

#include <functional>
#include <map>
#include <utility>

namespace ulmar {

/// Where work runs: a serial queue, a thread pool or the main thread.
class Executor {
public:
    using Work = std::function<void()>;
    virtual ~Executor() = default;
    virtual void post(Work work) = 0;
    /// Runs the work once `seconds` have passed.
    virtual void postAfter(double seconds, Work work) = 0;
};

/// Runs nothing until told; its time moves only when advanced. For tests.
class ManualExecutor final : public Executor {
public:
    void post(Work work) override { postAfter(0, std::move(work)); }
    void postAfter(double seconds, Work work) override {
        queue_.emplace(std::pair{now_ + seconds, next_++}, std::move(work));
    }

    /// Runs everything that is due, also work that it posts; returns how many ran.
    int runUntilIdle() {
        int ran = 0;
        while (!queue_.empty() && queue_.begin()->first.first <= now_) {
            Work work = std::move(queue_.begin()->second);
            queue_.erase(queue_.begin());
            work();
            ++ran;
        }
        return ran;
    }

    /// Moves time on and runs what has come due.
    int advance(double seconds) {
        now_ += seconds;
        return runUntilIdle();
    }

    std::size_t pending() const { return queue_.size(); }

private:
    double now_ = 0;
    unsigned long next_ = 0;
    std::map<std::pair<double, unsigned long>, Work> queue_;
};

} // namespace ulmar
