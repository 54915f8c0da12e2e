#pragma once

#include <string>
#include <sys/types.h>

namespace ulmar::test {

/// A private session bus for the life of the object; sets DBUS_SESSION_BUS_ADDRESS to it
/// and restores the previous value afterwards. `listen` gives the daemon's address (a bus
/// made again at the same place); by default it picks its own.
class TestBus {
public:
    explicit TestBus(const std::string& listen = {});
    ~TestBus();
    TestBus(const TestBus&) = delete;
    TestBus& operator=(const TestBus&) = delete;

    const std::string& address() const { return address_; }

private:
    pid_t daemon_ = -1;
    std::string address_;
    std::string previous_;
    bool hadPrevious_ = false;
};

} // namespace ulmar::test
