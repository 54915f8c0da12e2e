/*
 * Notification center for tests: its only state, the record of posts and the handlers grouped by
 * name and then by a numeric id, sits behind one mutex.
 */
#pragma once

#include "Platform/DistributedNotifications.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace ulmar::platform {

/// Delivers in-process, on the posting thread, and remembers what was posted.
class FakeNotificationCenter final : public NotificationCenter {
public:
    void post(std::string_view name, std::string_view object = {}) override;
    Observation observe(std::string name, Handler handler) override;
    std::vector<std::pair<std::string, std::string>> posted() const;

private:
    // Mutable so the const posted() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> posted_;
    std::map<std::string, std::map<std::uint64_t, Handler>> handlers_;
    // Handler ids start at 1.
    std::uint64_t nextId_ = 1;
};

} // namespace ulmar::platform
