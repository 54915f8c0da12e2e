/*
 * A CodeSigning double that answers every check with the public valid flag. It appends each
 * bundle, requirement and flags to checks under a mutex, since the const satisfies may run on
 * several threads.
 */
#pragma once

#include "Platform/CodeSigning.h"

#include <mutex>
#include <vector>

namespace ulmar::platform {

/// Answers every check with `valid`; records what was asked.
class FakeCodeSigning final : public CodeSigning {
public:
    struct Check {
        std::filesystem::path bundle;
        std::string requirement;
        unsigned flags = 0;
    };
    explicit FakeCodeSigning(bool valid = true) : valid(valid) {}
    bool satisfies(const std::filesystem::path& bundle, const std::string& requirement,
                   unsigned flags) const override {
        std::lock_guard lock(mutex_);
        checks.push_back({bundle, requirement, flags});
        return valid;
    }

    bool valid;
    mutable std::vector<Check> checks;

private:
    mutable std::mutex mutex_;
};

} // namespace ulmar::platform
