#pragma once

#include <memory>
#include <optional>
#include <string>

namespace ulmar::platform {

/// Keeps the machine from sleeping while the user is idle. Only idle sleep is held off: the
/// display may still sleep, and a suspend the user asks for (lid, menu) still happens.
class PowerAssertions {
public:
    /// A held assertion; destroying it releases it.
    class Held {
    public:
        virtual ~Held() = default;
    };

    virtual ~PowerAssertions() = default;
    /// Nothing when the system refuses or cannot be asked.
    virtual std::unique_ptr<Held> preventIdleSleep(const std::string& who,
                                                   const std::string& why) = 0;
};

/// logind's "idle" inhibitor lock in "block" mode, on the system bus; held as long as its
/// descriptor stays open. `busAddress` replaces the system bus (tests run a private one).
class LogindPowerAssertions final : public PowerAssertions {
public:
    explicit LogindPowerAssertions(std::optional<std::string> busAddress = std::nullopt,
                                   double timeLimit = 2)
        : busAddress_(std::move(busAddress)), timeLimit_(timeLimit) {}
    static LogindPowerAssertions& shared();

    std::unique_ptr<Held> preventIdleSleep(const std::string& who, const std::string& why) override;

private:
    std::optional<std::string> busAddress_;
    double timeLimit_;
};

} // namespace ulmar::platform
