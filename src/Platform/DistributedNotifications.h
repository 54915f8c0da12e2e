#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace ulmar::platform {

/// Ends an observation when destroyed.
class Observation {
public:
    Observation() = default;
    explicit Observation(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Observation(Observation&& other) noexcept : cancel_(std::move(other.cancel_)) {
        other.cancel_ = nullptr;
    }
    Observation& operator=(Observation&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::move(other.cancel_);
            other.cancel_ = nullptr;
        }
        return *this;
    }
    ~Observation() { cancel(); }
    void cancel() {
        if (cancel_) std::exchange(cancel_, nullptr)();
    }

private:
    std::function<void()> cancel_;
};

/// Notifications between the family's processes: a name and an optional text object.
class NotificationCenter {
public:
    using Handler = std::function<void(const std::string& object)>;
    virtual ~NotificationCenter() = default;
    /// Delivers at once to every observer; does nothing when there is no bus.
    virtual void post(std::string_view name, std::string_view object = {}) = 0;
    /// Calls the handler on the center's own thread for each notification of that name.
    virtual Observation observe(std::string name, Handler handler) = 0;
};

/// The session bus: one signal for the whole family, carrying (name, object).
class DBusNotificationCenter final : public NotificationCenter {
public:
    static constexpr const char* path = "/com/qorda/DistributedNotifications";
    static constexpr const char* interface = "com.qorda.DistributedNotifications";
    static constexpr const char* member = "Posted";

    DBusNotificationCenter();
    ~DBusNotificationCenter() override;
    static DBusNotificationCenter& shared();

    void post(std::string_view name, std::string_view object = {}) override;
    Observation observe(std::string name, Handler handler) override;

private:
    struct Listener;
    std::shared_ptr<Listener> listener_;
};

/// Posts one notification on the session bus and returns once the bus has taken it.
/// Used by short-lived processes that must not start threads. False when nothing was sent.
bool postDistributedNotification(std::string_view name, std::string_view object = {});

} // namespace ulmar::platform
