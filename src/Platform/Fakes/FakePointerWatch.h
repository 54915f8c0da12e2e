#pragma once

#include "Platform/PointerWatch.h"

#include <utility>
#include <vector>

namespace ulmar::platform {

/// Pointer events as plain fields; `send` stands for the user pressing or dragging.
class FakePointerWatch final : public PointerWatch {
public:
    std::uint64_t changeCount = 0;
    bool offersFiles = false;

    void setHandler(Handler handler) override { handler_ = std::move(handler); }
    int eventDescriptor() override { return -1; }
    void dispatch() override {
        auto events = std::exchange(pending_, {});
        for (auto event : events)
            if (handler_) handler_(event);
    }
    std::uint64_t dragChangeCount() override { return changeCount; }
    bool dragOffersFiles() override { return offersFiles; }

    /// Queues an event and hands it over at once.
    void send(Event event) {
        pending_.push_back(event);
        dispatch();
    }
    /// Another program starts a drag.
    void startDrag(bool files) {
        ++changeCount;
        offersFiles = files;
    }

private:
    Handler handler_;
    std::vector<Event> pending_;
};

} // namespace ulmar::platform
