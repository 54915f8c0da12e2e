/*
 * Delivers posts at once on the posting thread. post records the pair, copies the handlers for
 * that name under the lock and calls them after releasing it, so a handler may observe or cancel.
 * The cancel closure captures this directly, not through a weak pointer.
 */
#include "Platform/Fakes/FakeNotificationCenter.h"

namespace ulmar::platform {

void FakeNotificationCenter::post(std::string_view name, std::string_view object) {
    std::vector<Handler> matching;
    {
        std::lock_guard lock(mutex_);
        posted_.emplace_back(name, object);
        if (auto it = handlers_.find(std::string(name)); it != handlers_.end())
            for (auto& [id, handler] : it->second)
                matching.push_back(handler);
    }
    for (auto& handler : matching)
        handler(std::string(object));
}

Observation FakeNotificationCenter::observe(std::string name, Handler handler) {
    std::lock_guard lock(mutex_);
    std::uint64_t id = nextId_++;
    handlers_[name][id] = std::move(handler);
    return Observation([this, name = std::move(name), id] {
        std::lock_guard lock(mutex_);
        handlers_[name].erase(id);
    });
}

std::vector<std::pair<std::string, std::string>> FakeNotificationCenter::posted() const {
    std::lock_guard lock(mutex_);
    return posted_;
}

} // namespace ulmar::platform
