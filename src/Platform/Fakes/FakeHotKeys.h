#pragma once

#include "Platform/HotKeys.h"

#include <map>
#include <set>
#include <vector>

namespace ulmar::platform {

/// Hot keys as plain fields; `press` stands for the user pressing a registered combo.
class FakeHotKeys final : public HotKeys {
public:
    std::vector<Combo> taken; ///< combos another program holds
    std::map<Registration, std::pair<Combo, Identifier>> registered;
    int handlersSet = 0;

    std::optional<Registration> registerHotKey(Combo combo, Identifier identifier) override {
        for (const auto& held : taken)
            if (held == combo) return std::nullopt;
        registered[next_] = {combo, identifier};
        return next_++;
    }
    void unregisterHotKey(Registration registration) override { registered.erase(registration); }
    void setPressHandler(Pressed handler) override {
        ++handlersSet;
        handler_ = std::move(handler);
    }
    int eventDescriptor() override { return -1; }
    void dispatch() override {
        auto presses = std::exchange(pending_, {});
        for (auto id : presses)
            if (handler_) handler_(id);
    }

    /// Queues a press of the registered combo; it reaches the handler at the next `dispatch`.
    bool press(Combo combo) {
        for (const auto& [registration, entry] : registered)
            if (entry.first == combo) {
                pending_.push_back(entry.second.id);
                return true;
            }
        return false;
    }

private:
    Registration next_ = 1;
    Pressed handler_;
    std::vector<std::uint32_t> pending_;
};

} // namespace ulmar::platform
