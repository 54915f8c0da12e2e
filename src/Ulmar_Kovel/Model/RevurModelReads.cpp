/*
 * Runs the model's file and system reads off the main thread and brings their results back to it.
 * Each job captures copies of the sources and the model's self_ handle, then runs on the
 * background executor. It then posts to main, where the handle is checked, so a model that is gone
 * receives nothing.
 */
#include "Ulmar_Kovel/Model/RevurModel.h"

#include "BrennCore/NetGuard/NetGuardCommand.h"

namespace ulmar {

RevurBackgroundRead::Sources RevurModel::readSources() const {
    // Sources set on the model take precedence over the system ones built from the data folder,
    // clock and companion.
    if (readSources_) return *readSources_;
    return RevurBackgroundRead::Sources::system(s_.dataFolder, s_.clock, s_.companion);
}

void RevurModel::readExtra(RevurBackgroundRead::Plan plan) {
    // The plan and the readers are copies; the transcript reader is the model's own, which
    // lives as long as the model and guards itself.
    inBackground(
        [plan = std::move(plan), sources = readSources(), self = self_, &main = s_.main]() mutable {
            auto result = RevurBackgroundRead::read(plan, sources);
            main.post([self, result = std::move(result)]() mutable {
                if (*self) (*self)->publishRead(std::move(result));
            });
        });
}

void RevurModel::publishRead(RevurBackgroundRead::Result result) {
    // Sessions and queue go through publish every time, and updates are kept in books_ without
    // publishing; the other fields go through publishIfChanged.
    publish(&RevurState::sessions, std::move(result.sessions));
    publish(&RevurState::queue, std::move(result.queue));
    books_.updates = std::move(result.updates);
    publishIfChanged(&RevurState::notices, std::move(result.notices));
    auto& extra = result.extra;
    publishIfChanged(&RevurState::activities, std::move(extra.activities));
    publishIfChanged(&RevurState::watches, std::move(extra.watches));
    publishIfChanged(&RevurState::simulators, std::move(extra.simulators));
    publishIfChanged(&RevurState::ports, std::move(extra.ports));
    publishIfChanged(&RevurState::checks, std::move(extra.checks));
    publishIfChanged(&RevurState::macs, std::move(extra.macs));
    publishIfChanged(&RevurState::shelf, std::move(result.shelf));
    publishIfChanged(&RevurState::screenshots, std::move(result.screenshots));
    // busy is cleared only after the result has been published, and now is published last.
    books_.busy = false;
    publish(&RevurState::now, now());
}

void RevurModel::shutDownSimulator(const std::string& udid, const std::string& name) {
    inBackground([udid, name, sources = readSources(), self = self_, &main = s_.main] {
        // The time comes from the sources' clock, so injected sources also control the time that
        // is logged.
        const Date at = sources.now();
        auto health = sources.simHealth();
        // A service that does not answer would only hang the tool; nothing runs or refreshes.
        if (health && health->isNotResponding(at)) return;
        // The action is logged only when the shutdown succeeds; the refresh is posted either way.
        if (sources.shutDownSimulator(udid))
            sources.appendAction({sources.now(), "owner", "simulator_shutdown", 0, name,
                                  "by the owner, Ulmar Kovel"});
        main.post([self] {
            if (*self) (*self)->refresh(false);
        });
    });
}

void RevurModel::sendNetGuardCommand(bool resume) {
    const Date at = now();
    NetGuardCommand command{
        resume ? NetGuardCommand::Action::resume : NetGuardCommand::Action::pause, std::nullopt,
        resume ? std::nullopt : std::optional<std::int64_t>(15), at};
    auto status = NetGuardStatus::read(s_.dataFolder, at);
    // Nothing is written, and the user hears a beep, when no status can be read or when check
    // returns a value against it.
    if (!status || command.check(*status)) {
        s_.system.services().workspace.beep();
        return;
    }
    command.write(s_.dataFolder);
    // The refresh is posted with a delay of 3 rather than at once, and it is dropped if the model
    // is gone.
    s_.main.postAfter(3, [self = self_] {
        if (*self) (*self)->refresh(false);
    });
}

} // namespace ulmar
