#pragma once

#include "Platform/SleepWatch.h"

#include <map>

namespace ulmar::platform {

/// Delivers the events a test sends, on the test's thread.
class FakeSleepWatch final : public SleepWatch {
public:
    Observation observe(Handler handler) override {
        int id = next_++;
        handlers_[id] = std::move(handler);
        return Observation([this, id] { handlers_.erase(id); });
    }
    void send(Event event) {
        for (auto& [id, handler] : handlers_)
            handler(event);
    }
    std::size_t observers() const { return handlers_.size(); }

private:
    std::map<int, Handler> handlers_;
    int next_ = 1;
};

} // namespace ulmar::platform
