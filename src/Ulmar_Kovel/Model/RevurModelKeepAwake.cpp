/*
 * Keeps the machine from idle sleep according to the user's chosen plan. A choice is published and
 * applied at once. For the queue and vpn plans, the condition is probed on a background executor
 * and the answer is applied on the main executor. There the power lock in books_.assertion is
 * taken or dropped.
 */
#include "Ulmar_Kovel/Model/RevurModel.h"

namespace ulmar {

void RevurModel::chooseAwake(KeepAwake::Mode mode) {
    publish(&RevurState::awake, KeepAwake::Plan::make(mode, now()));
    updateKeepAwake();
}

void RevurModel::updateKeepAwake() {
    using Mode = KeepAwake::Mode;
    const Mode mode = state_.awake.mode;
    if (mode != Mode::queue && mode != Mode::vpn) {
        applyKeepAwake(false, false);
        return;
    }
    // Only one probe runs at a time; a call made while one is out is dropped, not queued.
    if (books_.awakeBusy) return;
    books_.awakeBusy = true;
    auto vpnUp = actions_.vpnUp;
    auto queueBusy = actions_.queueBusy;
    auto self = self_;
    Executor& main = s_.main;
    const Date at = now();
    inBackground([vpnUp, queueBusy, self, &main, mode, at] {
        // Only the probe that matches the mode runs, and a missing action counts as false.
        const bool vpn = mode == Mode::vpn && vpnUp && vpnUp();
        const bool queue = mode == Mode::queue && queueBusy && queueBusy(at);
        main.post([self, mode, vpn, queue] {
            if (!*self) return;
            RevurModel& model = **self;
            model.books_.awakeBusy = false;
            // An answer for a plan the user has since changed is dropped.
            if (model.state_.awake.mode == mode) model.applyKeepAwake(queue, vpn);
        });
    });
}

void RevurModel::applyKeepAwake(bool queueBusy, bool vpnUp) {
    auto& held = books_.assertion;
    if (state_.awake.mode == KeepAwake::Mode::off) {
        held.reset();
    } else {
        switch (state_.awake.verdict(queueBusy, vpnUp, onBattery(), now())) {
        case KeepAwake::Verdict::hold:
            // A refused lock stays absent and is asked for again at the next tick.
            if (!held && actions_.power)
                held = actions_.power->preventIdleSleep(awakeWho, awakeWhy);
            break;
        case KeepAwake::Verdict::idle:
            held.reset();
            break;
        case KeepAwake::Verdict::over:
            // An ended plan is replaced by the default plan before the lock is released.
            publish(&RevurState::awake, KeepAwake::Plan{});
            held.reset();
            break;
        }
    }
    // This is published only when it differs, so ticks with an unchanged outcome publish nothing.
    publishIfChanged(&RevurState::holding, held != nullptr);
}

} // namespace ulmar
