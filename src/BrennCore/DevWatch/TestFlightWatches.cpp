#include "BrennCore/DevWatch/TestFlightWatches.h"

namespace ulmar::TestFlightWatches {

namespace fs = std::filesystem;

fs::path fileURL(const fs::path& store) {
    return store / "testflight-watch.json";
}

std::vector<TestFlightWatch> load(Date now, const fs::path& file) {
    auto watches = BrennStore::readJSON<std::vector<TestFlightWatch>>(file).value_or(
        std::vector<TestFlightWatch>{});
    std::erase_if(watches, [&](const TestFlightWatch& watch) {
        return watch.ended ? !(now - *watch.ended < keepEndedFor) : !(watch.until > now);
    });
    return watches;
}

void remove(const std::string& bundleID, Date now, const fs::path& file) {
    auto watches = load(now, file);
    std::erase_if(watches, [&](const TestFlightWatch& w) { return w.bundleID == bundleID; });
    BrennStore::writeJSON(watches, file);
}

} // namespace ulmar::TestFlightWatches
