/*
 * Checks the property-list layer. Values built from PlistDict, PlistArray and the scalar types are
 * written as XML by xmlPropertyList and read back by parsePropertyList. parsePropertyList also
 * accepts the binary form, and it must return no value for malformed, truncated or overly deep
 * input. readPropertyList adds file checks on top of parsing, and fitsPropertyList says in advance
 * whether a value, nested or not, can be written. The helpers in property_list_tests build binary
 * inputs by hand, so that single objects with chosen markers can be fed to the parser.
 */
#include "Platform/PropertyList.h"

#include "Support/TempFolder.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

using namespace ulmar;
using namespace ulmar::platform;

namespace {

// Covers each value kind once: text that needs XML escapes and has non-ASCII letters, data holding
// NUL and 0xff, an empty array and a nested dictionary. The round-trip test calls it twice, so the
// parsed result is compared against a fresh value built independently.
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
    // Only a quick check that the XML form was produced; the equality below is what proves nothing
    // was lost.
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
    // The byte table is wrapped in a string_view with its full size, so the embedded zero bytes do
    // not cut the input short.
    auto value =
        parsePropertyList(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, (PlistValue(PlistDict{{"a", true}, {"n", 7}})));
}

TEST(PropertyList, RefusesWhatIsNoPropertyList) {
    // An opening plist followed by 5000 unclosed arrays; whether the parser stops at the depth or
    // at the missing closing tags, it must return no value.
    std::string deep = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < 5000; ++i)
        deep += "<array>";
    // In order: empty input, plain text, a key with no value before the dictionary closes, a
    // binary header followed by only two bytes, and the deep nesting.
    const std::string cases[] = {"", "not a plist", "<plist><dict><key>a</key></plist>",
                                 "bplist00\xff\xff", deep};
    for (const auto& bytes : cases)
        EXPECT_FALSE(parsePropertyList(bytes)) << bytes.substr(0, 40);
}

TEST(PropertyList, ReadsOnlyRegularFilesWithinTheLimit) {
    test::TempFolder folder;
    // The file holds the whole sample, which is far more than the 10-byte limit used below.
    auto file = folder.write("a.plist", xmlPropertyList(sample()));
    EXPECT_TRUE(readPropertyList(file));
    // The second argument is a byte limit, so the same file is refused once it is larger than the
    // limit.
    EXPECT_FALSE(readPropertyList(file, 10));
    // A folder exists but is not a regular file, so it is refused.
    EXPECT_FALSE(readPropertyList(folder.path()));
    EXPECT_FALSE(readPropertyList(folder / "missing.plist"));
}

namespace property_list_tests {

// A binary list of one dictionary entry, each text in the form given (marker and bytes).
std::string binaryList(const std::string& key, const std::string& value) {
    // The header comes first, then a one-entry dictionary that refers to objects 1 and 2, then the
    // key and value bytes exactly as given, so each caller chooses the marker of each text.
    std::string bytes = "bplist00\xd1\x01\x02" + key + value;
    // The offset table starts right after the objects. Its offset is stored in a single byte, so
    // key and value must stay short enough for everything before the table to be under 256 bytes.
    const char table = static_cast<char>(bytes.size());
    // Offsets of the three objects: the dictionary at 8, just past the header; the key at 11,
    // after the three dictionary bytes; and the value right after the key.
    bytes += std::string{'\x08', '\x0b', static_cast<char>(11 + key.size())};
    bytes += std::string(6, '\0') + "\x01\x01"; // offset and reference sizes
    bytes +=
        std::string(7, '\0') + '\x03' + std::string(8, '\0'); // three objects, the first on top
    // The trailer ends with the table offset computed above.
    bytes += std::string(7, '\0') + table;
    return bytes;
}

// The binary form of a date alone.
std::string binaryDate(double sinceReference) {
    // memcpy moves the double's bit pattern into an integer unchanged, which the byte shifts below
    // need.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &sinceReference, sizeof bits);
    std::string bytes = "bplist00\x33";
    // The eight bytes follow the marker most significant first, because the binary form stores
    // numbers big-endian.
    for (int i = 7; i >= 0; --i)
        bytes += static_cast<char>(bits >> (i * 8));
    // A one-entry offset table pointing just past the header, one-byte sizes, one object, top
    // object 0, and a table offset of 0x11, which is 8 header bytes plus the 9 bytes of the date.
    bytes += '\x08' + std::string(6, '\0') + "\x01\x01" + std::string(7, '\0') + '\x01' +
             std::string(15, '\0') + '\x11';
    return bytes;
}

} // namespace property_list_tests

TEST(PropertyList, RefusesABinaryTextHoldingNul) {
    using property_list_tests::binaryList;
    // ascii is the one-letter key "a". utf16 holds the two big-endian UTF-16 units x and y, which
    // must come out as the UTF-8 text "xy".
    const std::string ascii = "\x51\x61", utf16 = std::string("\x62\x00x\x00y", 5);
    // The same UTF-16 text with a zero unit between x and y.
    const std::string utf16Nul = std::string("\x63\x00x\x00\x00\x00y", 7);
    EXPECT_EQ(parsePropertyList(binaryList(ascii, utf16)), (PlistValue(PlistDict{{"a", "xy"}})));
    // Without the check libplist aborts the whole program on these.
    for (const auto& bytes : {binaryList(ascii, utf16Nul), binaryList(utf16Nul, ascii),
                              binaryList(ascii, std::string("\x53x\0y", 4))})
        EXPECT_FALSE(parsePropertyList(bytes));
}

TEST(PropertyList, DatesMustBeFiniteAndFit32BitSeconds) {
    using property_list_tests::binaryDate;
    // Fractional seconds survive the binary form; -1.5 and 2147483647.5 both lie inside the
    // accepted range.
    EXPECT_EQ(parsePropertyList(binaryDate(-1.5)), PlistValue(PlistDate{-1.5}));
    EXPECT_EQ(parsePropertyList(binaryDate(2147483647.5)), PlistValue(PlistDate{2147483647.5}));
    // Refused values: NaN, both infinities, values far outside 32-bit seconds, and -2147483648.0.
    // That last one is refused while -2147483647.0 below is accepted.
    const double refused[] = {std::nan(""), INFINITY, -INFINITY, 1e12, -1e12, -2147483648.0};
    for (double when : refused) {
        EXPECT_FALSE(parsePropertyList(binaryDate(when))) << when;
        // The date sits in a dictionary inside an array, so fitsPropertyList must look through
        // nesting; xmlPropertyList reports the same refusal as an empty string.
        EXPECT_FALSE(fitsPropertyList(PlistArray{PlistDict{{"when", PlistDate{when}}}})) << when;
        EXPECT_EQ(xmlPropertyList(PlistDict{{"when", PlistDate{when}}}), "") << when;
    }
    EXPECT_TRUE(fitsPropertyList(PlistDate{-2147483647.0}));
}
