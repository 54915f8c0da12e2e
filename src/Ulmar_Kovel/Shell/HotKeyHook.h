#pragma once

#include "BrennCore/Store/Executor.h"
#include "Platform/HotKeys.h"

#include <cstdint>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace ulmar {

/// The process's one receiver of global hot-key presses: each press of any registered hot key
/// reaches the callback stored at that moment, later, on the main thread.
class HotKeyHook {
public:
    using Callback = std::function<void(std::uint32_t id)>;

    HotKeyHook(platform::HotKeys& keys, Executor& main);
    ~HotKeyHook();
    static HotKeyHook& shared();

    /// Replaces the callback; listens for presses from the first call on.
    void install(Callback callback);
    bool installed() const { return installed_; }

private:
    platform::HotKeys& keys_;
    Executor& main_;
    std::shared_ptr<Callback> callback_;
    bool installed_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
};

/// Sets the process-wide hot-key callback of the shared hook.
void installHotKeyHandler(HotKeyHook::Callback callback);

} // namespace ulmar
