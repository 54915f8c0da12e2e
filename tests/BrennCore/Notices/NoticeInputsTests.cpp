/*
 * Tests how RevurNotices::Inputs is filled. A default Inputs starts empty, and fill copies fields
 * from an optional BrennSnapshot while leaving the fields the caller owns alone: language,
 * lowDiskGB and slowing. The shared snapshot() helper builds one overloaded snapshot with sensors,
 * two volumes and extras, which several tests fill from and then check. The last test covers the
 * name of the VPN drop file, and shows that reading it yields every record or none.
 */
#include "BrennCore/Notices/RevurNotices.h"

#include "BrennCore/Metrics/SnapshotSamples.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

using namespace ulmar;
using RevurNotices::Inputs;

namespace {

// One fixed timestamp, so every snapshot built here is the same from run to run.
const Date now{1'800'000'000};

BrennSnapshot snapshot() {
    auto s = test::minimalSnapshot(now);
    s.assessment.level = LoadLevel::overloaded;
    s.assessment.reasons = {"default"};
    // The Russian list is present but empty. ReasonsInTheLanguage shows that a "ru" fill then
    // gives no reasons, with no fall back to English or to the default.
    s.assessment.reasonsRu = {};
    s.metrics.thermalState = "serious";
    // The data volume comes first, so FillSetsTheSnapshotFieldsOnly can show that freeBytes comes
    // from the volume at "/" (42), not from the first entry (7).
    s.metrics.volumes = {{"/Volumes/Data", "Data", 100, 7}, {"/", "Macintosh HD", 100, 42}};
    SensorReport sensors;
    sensors.cpuMaxCelsius = 91.5;
    sensors.battery = SensorReport::Battery{50, false, false, 90, {}, {}, {}, {}};
    s.sensors = sensors;
    MonitorExtras extras;
    extras.devices = std::vector<DeviceBattery>{{"Mouse", "mouse", 5, {}, {}, {}}};
    // This drive record is the one fill turns into the single disk entry with DiskReason::wear.
    extras.drives =
        std::vector<DriveHealth>{{"SSD", "S1", {}, 90, 100, 10, 0, 0, 0, 0, 0, 0, 0, true}};
    s.extras = extras;
    return s;
}

} // namespace

TEST(NoticeInputs, FreshInputIsEmpty) {
    Inputs in;
    EXPECT_TRUE(
        in.tickets.empty() && in.history.empty() && in.reasons.empty() && in.paused.empty() &&
        in.suggestions.empty() && in.devices.empty() && in.disks.empty() && in.updates.empty() &&
        in.tunnelsUp.empty() && in.drops.empty() && in.screens.empty() && in.journal.empty() &&
        in.activities.empty() && in.watches.empty() && in.checks.empty() && in.macs.empty());
    EXPECT_FALSE(in.simulatorsDown || in.slowing);
    // Every optional field starts disengaged, and lowDiskGB and language carry the defaults
    // checked below.
    EXPECT_FALSE(in.level || in.freeBytes || in.ups || in.battery || in.cpuMaxCelsius ||
                 in.thermalState || in.netGuard);
    EXPECT_EQ(in.lowDiskGB, 15);
    EXPECT_EQ(in.language, "en");
}

TEST(NoticeInputs, NoSnapshotChangesNothing) {
    Inputs in;
    in.level = LoadLevel::busy;
    in.freeBytes = 12;
    in.language = "ru";
    in.updates = {{"Editor", "2"}};
    // The whole struct is copied so the comparison covers every field. A nullopt snapshot must
    // leave even the language and the caller's updates untouched.
    Inputs before = in;
    in.fill(std::nullopt, "ru");
    EXPECT_EQ(in, before);
}

TEST(NoticeInputs, FillSetsTheSnapshotFieldsOnly) {
    Inputs in;
    in.language = "ru";
    in.lowDiskGB = 30;
    in.slowing = true;
    // The "en" passed here only picks which reasons list is read. The language field stays "ru",
    // and the caller-owned lowDiskGB and slowing survive.
    in.fill(snapshot(), "en");
    EXPECT_EQ(in.level, LoadLevel::overloaded);
    EXPECT_EQ(in.reasons, std::vector<std::string>{"default"});
    EXPECT_EQ(in.freeBytes, 42) << "the volume at / rather than the first";
    EXPECT_EQ(in.battery->percent, 50);
    EXPECT_EQ(in.cpuMaxCelsius, 91.5);
    // The snapshot carries no UPS, so ups stays empty while the battery and the temperature are
    // copied.
    EXPECT_EQ(in.ups, std::nullopt);
    ASSERT_EQ(in.devices.size(), 1u);
    EXPECT_EQ(in.devices[0].name, "Mouse");
    ASSERT_EQ(in.disks.size(), 1u);
    EXPECT_EQ(in.disks[0].reason, DiskReason::wear);
    EXPECT_EQ(in.thermalState, "serious");
    EXPECT_EQ(in.language, "ru") << "the caller sets the language itself";
    EXPECT_EQ(in.lowDiskGB, 30);
    EXPECT_TRUE(in.slowing);
}

TEST(NoticeInputs, ReasonsInTheLanguage) {
    auto s = snapshot();
    s.assessment.reasonsRu = {};
    s.assessment.reasonsEn = std::vector<std::string>{"english"};
    struct Case {
        const char* language;
        std::optional<std::vector<std::string>> he;
        std::optional<std::vector<std::string>> en;
        std::vector<std::string> expected;
    } cases[] = {
        {"ru", std::nullopt, std::vector<std::string>{"english"}, {}},
        {"he", std::nullopt, std::vector<std::string>{"english"}, {"english"}},
        {"he", std::nullopt, std::nullopt, {"default"}},
        {"he", std::vector<std::string>{"עברית"}, std::nullopt, {"עברית"}},
        {"en", std::vector<std::string>{"עברית"}, std::nullopt, {"default"}},
        {"ru-RU", std::nullopt, std::vector<std::string>{"english"}, {"english"}},
    };
    // The table shows the rules for picking reasons. "ru" takes reasonsRu even when it is empty.
    // "he" takes Hebrew, then English, then the default. "en" ignores Hebrew. "ru-RU" is not
    // treated as "ru", so it gets English.
    for (const auto& c : cases) {
        s.assessment.reasonsHe = c.he;
        s.assessment.reasonsEn = c.en;
        Inputs in;
        in.fill(s, c.language);
        EXPECT_EQ(in.reasons, c.expected) << c.language;
    }
}

TEST(NoticeInputs, SnapshotWithoutSensorsVolumesOrExtrasClearsThem) {
    Inputs in;
    in.fill(snapshot(), "en");
    auto bare = test::minimalSnapshot(now);
    // A second fill replaces the earlier values instead of merging with them, so the sensors,
    // volumes and extras missing from the bare snapshot are cleared.
    in.fill(bare, "en");
    EXPECT_EQ(in.ups, std::nullopt);
    EXPECT_EQ(in.battery, std::nullopt);
    EXPECT_EQ(in.cpuMaxCelsius, std::nullopt);
    EXPECT_EQ(in.freeBytes, std::nullopt);
    EXPECT_TRUE(in.devices.empty());
    EXPECT_TRUE(in.disks.empty());
    // These are the minimal snapshot's own values, not leftovers from the first fill.
    EXPECT_EQ(in.thermalState, "nominal");
    EXPECT_EQ(in.level, LoadLevel::ok);
}

TEST(NoticeInputs, VPNDropFileReadsWholeOrNotAtAll) {
    test::TempFolder tmp;
    auto file = VPNDrops::fileURL(tmp.path());
    // The file name is fixed inside whatever folder is passed in. A missing file reads as an empty
    // list.
    EXPECT_EQ(file, tmp / "vpn-drops.json");
    EXPECT_TRUE(VPNDrops::read(file).empty());
    tmp.write("vpn-drops.json", R"([{"name":"A","date":1.5,"lasted":0,"cause":"quiet",)"
                                R"("recentBytes":0,"sameLength":0},)"
                                R"({"name":"B","date":2,"lasted":0,"cause":"other",)"
                                R"("recentBytes":0,"sameLength":0}])");
    // One of the two records fails to decode, and the whole array is rejected rather than kept in
    // part.
    EXPECT_TRUE(VPNDrops::read(file).empty()) << "one bad record spoils the file";
    tmp.write("vpn-drops.json", R"([{"name":"A","date":"2026-01-01T00:00:00Z","lasted":0,)"
                                R"("cause":"quiet","recentBytes":0,"sameLength":0}])");
    EXPECT_TRUE(VPNDrops::read(file).empty()) << "dates are numbers, never ISO text";
    tmp.write("vpn-drops.json", R"([{"name":"A","date":1.5,"lasted":0,"cause":"quiet",)"
                                R"("recentBytes":0,"sameLength":0}])");
    auto drops = VPNDrops::read(file);
    ASSERT_EQ(drops.size(), 1u);
    // The stored 1.5 counts from 2001-01-01, which lies 978'307'200 seconds after 1970, so it
    // reads as 978'307'201.5.
    EXPECT_EQ(drops[0].date.secondsSince1970, 978'307'201.5);
}
