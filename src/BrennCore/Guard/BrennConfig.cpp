#include "BrennCore/Guard/BrennConfig.h"

#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/JsonCoding.h"

namespace ulmar {

const BrennConfig& BrennConfig::defaults() {
    static const BrennConfig value{};
    return value;
}

BrennConfig BrennConfig::load() {
    return load(BrennStore::folder() / "config.json");
}

BrennConfig BrennConfig::load(const std::filesystem::path& file) {
    auto bytes = BrennStore::readData(file);
    if (!bytes) return defaults();
    // The file holds no dates; any of the family's coders reads it the same.
    return json::Coder{}.decode<BrennConfig>(*bytes).value_or(defaults());
}

} // namespace ulmar

ULMAR_CODING_INSTANCE(ulmar::BrennConfig)
