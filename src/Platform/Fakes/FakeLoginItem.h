#pragma once

#include "Platform/LoginItem.h"

namespace ulmar::platform {

/// A login item held in a field; records what was asked of it.
class FakeLoginItem final : public LoginItem {
public:
    Status current = Status::notRegistered;
    bool refuses = false; ///< registration fails and leaves `whenRefused`
    Status whenRefused = Status::requiresApproval;
    int settingsOpened = 0;

    Status status() const override { return current; }
    bool registerItem() override {
        current = refuses ? whenRefused : Status::enabled;
        return !refuses;
    }
    bool unregisterItem() override {
        current = Status::notRegistered;
        return true;
    }
    bool openSettings() override {
        ++settingsOpened;
        return true;
    }
};

} // namespace ulmar::platform
