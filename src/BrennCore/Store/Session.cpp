/*
 * Works out, once per process, which agent process the current process runs under. It uses the
 * loaded configuration, a process table reading, this process's id and the guest jobs' pids.
 */
#include "BrennCore/Store/Session.h"

#include "BrennCore/Guard/BrennConfig.h"
#include "BrennCore/Guard/Classifier.h"
#include "BrennCore/Guard/ProcessTable.h"
#include "BrennCore/Lending/GuestJobs.h"

#include <unistd.h>

namespace ulmar::Session {

std::optional<std::int32_t> agent() {
    // A function-local static: the lambda runs on the first call only, thread-safely under C++
    // rules, and every later call returns the same value.
    static const std::optional<std::int32_t> value = [] {
        BrennConfig config = BrennConfig::load();
        auto readings = ProcessTable::shared().read(2.0);
        return Classifier(std::move(config), std::move(readings), getpid(), GuestJobs::pids())
            .myAgent();
    }();
    return value;
}

} // namespace ulmar::Session
