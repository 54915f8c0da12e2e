/*
 * Names the sim-health.json file in a store folder and reads it with the job queue's file reader;
 * nothing comes back when that read fails.
 */
#include "BrennCore/DevWatch/SimHealth.h"
#include "BrennCore/Store/JsonCoding.h"

#include "BrennCore/Queue/JobQueue.h"

namespace ulmar {

std::filesystem::path SimHealth::fileURL(const std::filesystem::path& store) {
    return store / "sim-health.json";
}

std::optional<SimHealth> SimHealth::read(const std::filesystem::path& file) {
    return JobQueue::readFile<SimHealth>(file);
}

} // namespace ulmar

ULMAR_CODING_INSTANCE(ulmar::SimHealth::Device)
ULMAR_CODING_INSTANCE(ulmar::SimHealth)
