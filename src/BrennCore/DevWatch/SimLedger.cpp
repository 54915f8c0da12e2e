#include "BrennCore/DevWatch/SimLedger.h"
#include "BrennCore/Store/JsonCoding.h"

#include "Platform/ProgramRunner.h"

#include "BrennCore/Queue/JobQueue.h"

namespace ulmar {

std::filesystem::path SimLedger::fileURL(const std::filesystem::path& store) {
    return store / "simulators.json";
}

std::optional<SimLedger> SimLedger::load(const std::filesystem::path& file) {
    return JobQueue::readFile<SimLedger>(file);
}

std::optional<SimLedger> SimLedger::read(Date now, const std::filesystem::path& file) {
    auto ledger = load(file);
    if (!ledger || !(now - ledger->updated <= 60)) return std::nullopt;
    return ledger;
}

bool SimLedger::shutDown(const std::string& udid, const std::string& xcrun) {
    if (udid.empty() || udid.find('\0') != std::string::npos) return false;
    auto run = platform::runBounded(xcrun, {"simctl", "shutdown", udid}, 15);
    return !run.timedOut && run.status == 0;
}

} // namespace ulmar

ULMAR_CODING_INSTANCE(ulmar::SimLedger::Device)
ULMAR_CODING_INSTANCE(ulmar::SimLedger::Claim)
ULMAR_CODING_INSTANCE(ulmar::SimLedger)
