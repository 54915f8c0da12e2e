/*
 * measureKilobytes reports at least 64 kilobytes for a folder holding a 64 KiB file, and nothing
 * for a path that does not exist.
 */
#include "BrennCore/Guard/DiskReport.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

using namespace ulmar;

TEST(DiskReport, MeasuresAllocatedKilobytesOrNothing) {
    test::TempFolder tmp;
    tmp.write("folder/a", std::string(64 * 1024, 'x'));
    auto size = DiskReport::measureKilobytes((tmp / "folder").string(), 30);
    ASSERT_TRUE(size);
    EXPECT_GE(*size, 64);
    EXPECT_FALSE(DiskReport::measureKilobytes((tmp / "missing").string(), 30));
}
