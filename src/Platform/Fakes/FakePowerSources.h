/*
 * Power-sources fake for tests. Setters replace the stored descriptions, policy text and meter
 * devices under one mutex. Each read returns a copy and bumps its own atomic counter, so a test
 * can check from any thread which parts were queried and how often.
 */
#pragma once

#include "Platform/PowerSources.h"

#include <atomic>
#include <mutex>

namespace ulmar::platform {

/// Power sources set by the test; counts how often each part was asked.
class FakePowerSources final : public PowerSources {
public:
    std::vector<PowerDescription> descriptions() override {
        std::lock_guard lock(mutex_);
        ++descriptionReads;
        // Returned by value, so a later setDescriptions does not change what a caller already
        // holds.
        return descriptions_;
    }
    std::string policyText(double timeLimit) override {
        std::lock_guard lock(mutex_);
        ++policyReads;
        // Only the latest time limit is kept.
        lastLimit = timeLimit;
        return policy_;
    }
    std::vector<PowerMeterDevice> meterDevices() override {
        std::lock_guard lock(mutex_);
        ++meterReads;
        return devices_;
    }

    void setDescriptions(std::vector<PowerDescription> d) {
        std::lock_guard lock(mutex_);
        descriptions_ = std::move(d);
    }
    void setPolicy(std::string text) {
        std::lock_guard lock(mutex_);
        policy_ = std::move(text);
    }
    void setDevices(std::vector<PowerMeterDevice> d) {
        std::lock_guard lock(mutex_);
        devices_ = std::move(d);
    }

    // Atomic so tests can read the counts without the private mutex.
    std::atomic<int> descriptionReads{0};
    std::atomic<int> policyReads{0};
    std::atomic<int> meterReads{0};
    std::atomic<double> lastLimit{0};

private:
    std::mutex mutex_;
    std::vector<PowerDescription> descriptions_;
    std::string policy_;
    std::vector<PowerMeterDevice> devices_;
};

} // namespace ulmar::platform
