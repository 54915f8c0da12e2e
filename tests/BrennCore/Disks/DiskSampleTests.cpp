/*
 * Builds the fixed sample report for a home and a time and compares its pretty JSON with a golden
 * fixture; setting ULMAR_WRITE_GOLDEN first rewrites the fixture from the current output. A few
 * facts of the sample are checked directly, such as the root size equalling the volume's used
 * bytes. A second build from the same inputs must encode to the same text.
 */
#include "BrennCore/Disks/DiskUsage.h"

#include "BrennCore/Store/JsonCoding.h"
#include "Support/TempFolder.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

using namespace ulmar;

namespace disk_sample_tests {

constexpr std::int64_t GiB = 1073741824;

TEST(DiskSampleTests, MatchesTheGoldenReport) {
    const Date now = Date::fromSeconds1970(1'800'000'000);
    auto report = DiskUsage::sampleReport("/Users/anna", now);
    json::Coder pretty{json::DateForm::iso8601, {.pretty = true, .escapeSlash = false}};
    auto text = pretty.encode(report);
    ASSERT_TRUE(text);
    auto golden = std::string(ULMAR_FIXTURES_DIR) + "/disks/sample-report.json";
    // The fixture is written with a trailing newline, which the comparison below adds to the
    // encoded text as well.
    if (std::getenv("ULMAR_WRITE_GOLDEN")) std::ofstream(golden) << *text << "\n";
    EXPECT_EQ(*text + "\n", test::readText(golden));

    EXPECT_EQ(report.root.bytes, report.volume.usedBytes());
    EXPECT_EQ(report.root.children[0].path, "/System");
    EXPECT_EQ(report.root.name, "Macintosh HD");
    const auto& home = report.root.children[1];
    EXPECT_EQ(home.bytes, 132 * GiB);
    EXPECT_EQ(home.children[5].name, "Documents");
    EXPECT_EQ(home.children[6].name, "Desktop");
    EXPECT_EQ(report.bigFiles[0].bytes, 6 * GiB);
    EXPECT_LE(report.recent.size(), 12u);
    EXPECT_FALSE(report.advice.empty());

    auto again = DiskUsage::sampleReport("/Users/anna", now);
    EXPECT_EQ(pretty.encode(again), text);
}

} // namespace disk_sample_tests
