#include "Platform/PowerAssertions.h"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace ulmar::platform {

namespace {

/// The lock lives exactly as long as logind's descriptor is open. The descriptor is any
/// number the kernel gave, 0 included.
class InhibitorLock final : public PowerAssertions::Held {
public:
    explicit InhibitorLock(int fd) : fd_(fd) {}
    ~InhibitorLock() override { ::close(fd_); }
    InhibitorLock(const InhibitorLock&) = delete;
    InhibitorLock& operator=(const InhibitorLock&) = delete;

private:
    int fd_;
};

} // namespace

LogindPowerAssertions& LogindPowerAssertions::shared() {
    static LogindPowerAssertions assertions;
    return assertions;
}

std::unique_ptr<PowerAssertions::Held>
LogindPowerAssertions::preventIdleSleep(const std::string& who, const std::string& why) {
    try {
        auto connection = busAddress_ ? sdbus::createSessionBusConnectionWithAddress(*busAddress_)
                                      : sdbus::createSystemBusConnection();
        auto manager =
            sdbus::createProxy(*connection, "org.freedesktop.login1", "/org/freedesktop/login1");
        sdbus::UnixFd fd;
        // "idle" only: "sleep" would also stop a suspend the user asks for.
        manager->callMethod("Inhibit")
            .onInterface("org.freedesktop.login1.Manager")
            .withArguments(std::string("idle"), who, why, std::string("block"))
            .withTimeout(static_cast<std::uint64_t>(std::max(0.001, timeLimit_) * 1e6))
            .storeResultsTo(fd);
        if (!fd.isValid()) return nullptr;
        // A child started later must not inherit the lock and keep it after release.
        ::fcntl(fd.get(), F_SETFD, FD_CLOEXEC);
        return std::make_unique<InhibitorLock>(fd.release());
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace ulmar::platform
