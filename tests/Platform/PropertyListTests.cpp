#include "Platform/PropertyList.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

using namespace ulmar;
using namespace ulmar::platform;

namespace {

PlistValue sample() {
    return PlistDict{{"yes", true},
                     {"count", std::int64_t{-42}},
                     {"large", std::int64_t{1} << 40},
                     {"ratio", 0.25},
                     {"name", "Кот & <cat>"},
                     {"when", PlistDate{-86400}}, // the XML form keeps whole seconds
                     {"blob", PlistData{std::string("\0\x01\xff", 3)}},
                     {"list", PlistArray{1, "two", PlistArray{}}},
                     {"nested", PlistDict{{"inner", false}}}};
}

} // namespace

TEST(PropertyList, XmlRoundTripKeepsEveryType) {
    auto xml = xmlPropertyList(sample());
    EXPECT_NE(xml.find("<plist"), std::string::npos);
    auto back = parsePropertyList(xml);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, sample());
}

TEST(PropertyList, ReadsABinaryList) {
    // {"a": true, "n": 7} in the binary form.
    const unsigned char bytes[] = {
        'b',  'p', 'l',  'i',  's',  't',  '0',  '0',  0xd2, 0x01, 0x02, 0x03, 0x04, 0x51, 'a',
        0x51, 'n', 0x09, 0x10, 0x07, 0x08, 0x0d, 0x0f, 0x11, 0x12, 0,    0,    0,    0,    0,
        0,    1,   1,    0,    0,    0,    0,    0,    0,    0,    5,    0,    0,    0,    0,
        0,    0,   0,    0,    0,    0,    0,    0,    0,    0,    0,    0x14};
    auto value =
        parsePropertyList(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, (PlistValue(PlistDict{{"a", true}, {"n", 7}})));
}

TEST(PropertyList, RefusesWhatIsNoPropertyList) {
    std::string deep = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < 5000; ++i)
        deep += "<array>";
    const std::string cases[] = {"", "not a plist", "<plist><dict><key>a</key></plist>",
                                 "bplist00\xff\xff", deep};
    for (const auto& bytes : cases)
        EXPECT_FALSE(parsePropertyList(bytes)) << bytes.substr(0, 40);
}

TEST(PropertyList, ReadsOnlyRegularFilesWithinTheLimit) {
    test::TempFolder folder;
    auto file = folder.write("a.plist", xmlPropertyList(sample()));
    EXPECT_TRUE(readPropertyList(file));
    EXPECT_FALSE(readPropertyList(file, 10));
    EXPECT_FALSE(readPropertyList(folder.path()));
    EXPECT_FALSE(readPropertyList(folder / "missing.plist"));
}
