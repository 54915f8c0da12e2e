/*
 * Checks how BrennSnapshot and its nested records pass through BrennStore::coder. A full sample
 * must survive encode and decode unchanged, optional parts may be missing or null, and required
 * ones may not. Nested records each have their own rules for keys, enum text and dates.
 * decodeEdited is the shared tool: it encodes a value, lets a case edit the JSON tree and decodes
 * the result, so a rejected edit shows as an empty optional.
 */
#include "BrennCore/Metrics/BrennSnapshot.h"
#include "BrennCore/Metrics/SnapshotSamples.h"
#include "BrennCore/Store/BrennStore.h"

#include <gtest/gtest.h>

using namespace ulmar;

namespace {

const json::Coder& coder = BrennStore::coder;
const Date when{1'800'000'000};

// Dereferences both the encoded text and the parse, so it assumes encoding succeeds.
json::Json encoded(const BrennSnapshot& snapshot) {
    return *json::parse(*coder.encode(snapshot));
}

template <class T>
std::optional<T> decodeEdited(const T& value, const std::function<void(json::Json&)>& edit) {
    json::Json document = *json::parse(*coder.encode(value));
    edit(document);
    return coder.decodeJson<T>(document);
}

} // namespace

TEST(BrennSnapshot, EveryFieldSurvivesTheSharedCoders) {
    auto snapshot = test::fullSnapshot(when);
    auto text = coder.encode(snapshot);
    ASSERT_TRUE(text);
    EXPECT_EQ(coder.decode<BrennSnapshot>(*text), snapshot);
    // Dates are written as ISO 8601 text in UTC with whole seconds.
    EXPECT_EQ(encoded(snapshot)["metrics"]["timestamp"], "2027-01-15T08:00:00Z");
}

TEST(BrennSnapshot, OptionalPartsMayBeMissingOrNull) {
    auto full = test::fullSnapshot(when);
    for (const char* key : {"sensors", "health", "zombies", "longCPU", "extras"}) {
        // Removing a key and setting it to null must decode to the same snapshot.
        auto missing = decodeEdited(full, [&](json::Json& d) { d.erase(key); });
        auto null = decodeEdited(full, [&](json::Json& d) { d[key] = nullptr; });
        ASSERT_TRUE(missing) << key;
        ASSERT_TRUE(null) << key;
        EXPECT_EQ(*missing, *null) << key;
        EXPECT_EQ(missing->metrics, full.metrics) << "the other fields are unaffected";
    }
    // With the key gone the field is empty, not a default-built value.
    EXPECT_FALSE(decodeEdited(full, [](json::Json& d) { d.erase("sensors"); })->sensors);
}

TEST(BrennSnapshot, EachRequiredPartIsNeeded) {
    auto full = test::fullSnapshot(when);
    for (const char* key : {"metrics", "assessment", "processes", "apps", "aiTasks"})
        EXPECT_FALSE(decodeEdited(full, [&](json::Json& d) { d.erase(key); })) << key;
    EXPECT_TRUE(decodeEdited(full, [](json::Json& d) { d["unknown"] = 1; }))
        << "extra keys are ignored";
}

TEST(BrennSnapshot, AbsentPartsAreLeftOutButEmptyListsAreWritten) {
    auto snapshot = test::minimalSnapshot(when);
    // An empty longCPU list is present, so it is written as [] while unset optionals are left out.
    snapshot.longCPU = std::vector<LongCPUProcess>{};
    auto document = encoded(snapshot);
    EXPECT_FALSE(document.contains("extras"));
    EXPECT_FALSE(document.contains("sensors"));
    EXPECT_EQ(document["longCPU"], json::Json::array());
}

TEST(BrennSnapshot, NestedRecordRules) {
    auto full = test::fullSnapshot(when);
    struct Case {
        const char* name;
        std::function<void(json::Json&)> edit;
        bool decodes;
    };
    // Each case edits one spot of the full document, and decodes tells whether the result must
    // still load. Enums take their raw text, such as "ai_agent" or a lowercase level, rather than
    // case names, and unknown enum text fails. Dates reject a fractional second, and unknown keys
    // inside extras are ignored.
    const Case cases[] = {
        {"category by raw text", [](json::Json& d) { d["processes"][0]["category"] = "ai_agent"; },
         true},
        {"category by case name", [](json::Json& d) { d["processes"][0]["category"] = "aiAgent"; },
         false},
        {"level in capitals", [](json::Json& d) { d["assessment"]["level"] = "Busy"; }, false},
        {"no hungProcesses", [](json::Json& d) { d["assessment"].erase("hungProcesses"); }, false},
        {"assessment optionals null",
         [](json::Json& d) {
             for (const char* k :
                  {"reasonsHe", "reasonsEn", "admissionSlots", "freeCores", "freeMemoryBytes"})
                 d["assessment"][k] = nullptr;
         },
         true},
        {"metrics without cpu extras",
         [](json::Json& d) {
             for (const char* k : {"user", "system", "cores", "loadAverage15m"})
                 d["metrics"]["cpu"].erase(k);
         },
         true},
        {"date with a fraction",
         [](json::Json& d) { d["metrics"]["timestamp"] = "2027-01-15T08:00:00.5Z"; }, false},
        {"power kind unknown", [](json::Json& d) { d["sensors"]["ups"]["kind"] = "mains"; }, false},
        {"connection kind unknown",
         [](json::Json& d) { d["sensors"]["connections"][0]["kind"] = "5g"; }, false},
        {"latency without samples", [](json::Json& d) { d["extras"]["latency"].erase("samples"); },
         false},
        {"extras key unknown", [](json::Json& d) { d["extras"]["later"] = true; }, true},
        {"deduction without Hebrew",
         [](json::Json& d) { d["health"]["deductions"][0].erase("reasonHe"); }, true},
        {"hdd with only id, name, date",
         [](json::Json& d) {
             auto& hdd = d["extras"]["hdds"][0];
             // Keeps only three keys of the first hdd, which must be enough for it to decode.
             hdd = json::Json{{"id", hdd["id"]}, {"name", hdd["name"]}, {"date", hdd["date"]}};
         },
         true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeEdited(full, c.edit).has_value(), c.decodes) << c.name;
}

TEST(BrennSnapshot, SparseRecordsWriteOnlyTheirRequiredKeys) {
    ProcessSample sample;
    auto keys = [](const auto& record) {
        std::vector<std::string> names;
        json::Json document = *json::parse(*coder.encode(record));
        for (const auto& [key, value] : document.items())
            names.push_back(key);
        return names;
    };
    // A default ProcessSample writes only these nine keys and nothing else.
    EXPECT_EQ(keys(sample),
              (std::vector<std::string>{"arguments", "category", "cpuPercent", "memoryBytes",
                                        "name", "orphaned", "path", "pid", "ppid"}));
    EXPECT_EQ(*coder.encode(MonitorExtras{}), "{}");
    MonitorExtras noDevices;
    // An empty devices list must come back empty, not as absent.
    noDevices.devices = std::vector<DeviceBattery>{};
    EXPECT_EQ(coder.decode<MonitorExtras>(*coder.encode(noDevices))->devices,
              std::vector<DeviceBattery>{});
}

TEST(BrennSnapshot, LoadLevelsRiseInSeverity) {
    EXPECT_LT(LoadLevel::ok, LoadLevel::busy);
    EXPECT_LT(LoadLevel::busy, LoadLevel::overloaded);
    EXPECT_LT(LoadLevel::overloaded, LoadLevel::critical);
    // Text is matched exactly, so a leading space fails.
    EXPECT_FALSE(enumFromText<LoadLevel>(" ok"));
}
