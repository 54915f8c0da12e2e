/*
 * Power-assertion source for tests. Each granted assertion is a Lock that raises a shared counter
 * when built and lowers it when destroyed, so held() counts the ones still alive. `refuse` turns
 * requests into null results.
 */
#pragma once

#include "Platform/PowerAssertions.h"

#include <memory>
#include <string>

namespace ulmar::platform {

/// Counts assertions; `refuse` makes the next ones fail.
class FakePowerAssertions final : public PowerAssertions {
public:
    bool refuse = false;
    int created = 0;
    std::string lastWho, lastWhy;

    /// Assertions made and not yet released.
    int held() const { return *live_; }

    std::unique_ptr<Held> preventIdleSleep(const std::string& who,
                                           const std::string& why) override {
        // A refused request records nothing: created, lastWho and lastWhy keep their earlier
        // values.
        if (refuse) return nullptr;
        ++created;
        lastWho = who;
        lastWhy = why;
        return std::make_unique<Lock>(live_);
    }

private:
    struct Lock final : Held {
        explicit Lock(std::shared_ptr<int> live) : live(std::move(live)) { ++*this->live; }
        ~Lock() override { --*live; }
        std::shared_ptr<int> live;
    };
    // Shared with every Lock, so a Lock outliving this fake still decrements a live counter.
    std::shared_ptr<int> live_ = std::make_shared<int>(0);
};

} // namespace ulmar::platform
