/*
 * Checks the JSON layer used by the store: the shared BrennStore::coder and configured json::Coder
 * instances that convert ULMAR_RECORD types to text and back, and the lower-level json::write and
 * json::parse. Sample has one field of each kind the coder handles: two integer widths, Boolean,
 * double, text, Date, enums named by a table or by ULMAR_ENUM_TEXT, optionals, a vector of nested
 * records and a map. The tests fix the output form, the rules on types and missing keys when
 * decoding, and the limits on nesting depth and number range for both reading and writing.
 */
#include "BrennCore/Store/BrennStore.h"

#include <gtest/gtest.h>

using namespace ulmar;
using json::DateForm;

namespace {

enum class Colour { red, deepBlue };
// Maps each Colour case to its JSON text, so deepBlue is written as deep-blue; the unknown-enum
// case in DecodeRules shows that the identifier itself is not accepted.
[[maybe_unused]] constexpr auto enumTable(Colour) {
    return std::array{std::pair<Colour, std::string_view>{Colour::red, "red"},
                      std::pair<Colour, std::string_view>{Colour::deepBlue, "deep-blue"}};
}

enum class Size { small, large };
// Size uses its listed case names as its JSON text.
ULMAR_ENUM_TEXT(Size, small, large)

struct Inner {
    std::string name;
    std::optional<double> weight;
    ULMAR_RECORD(Inner, name, weight)
};

struct Sample {
    std::int64_t count = 0;
    std::int32_t small = 0;
    bool flag = false;
    double ratio = 0;
    std::string path;
    Date at;
    Colour colour = Colour::red;
    std::optional<Size> size;
    std::optional<std::string> note;
    std::vector<Inner> inners;
    std::map<std::string, std::int32_t> lineage;
    ULMAR_RECORD(Sample, count, small, flag, ratio, path, at, colour, size, note, inners, lineage)
};

// Fills every field except size and note, which stay empty so that sampleText shows how empty
// optionals are written; the .9 in the date shows truncation.
Sample sample() {
    Sample s;
    s.count = 42;
    s.small = -7;
    s.flag = true;
    s.ratio = 0.1;
    s.path = "/tmp/a b";
    s.at = Date{1797400000.9};
    s.colour = Colour::deepBlue;
    s.inners = {{"x", 2.5}, {"y", std::nullopt}};
    // Inserted out of order; the text still lists a before b.
    s.lineage = {{"b", 2}, {"a", 1}};
    return s;
}

// Expected encoding of sample(): keys are sorted at every level, empty optionals are left out
// rather than written as null, slashes are escaped and the date is cut to the whole second.
const std::string sampleText =
    R"({"at":"2026-12-16T05:46:40Z","colour":"deep-blue","count":42,"flag":true,)"
    R"("inners":[{"name":"x","weight":2.5},{"name":"y"}],"lineage":{"a":1,"b":2},)"
    R"("path":"\/tmp\/a b","ratio":0.1,"small":-7})";

} // namespace

TEST(JsonCoding, SharedCoderWritesCompactSortedEscapedAndWholeSeconds) {
    EXPECT_EQ(BrennStore::coder.encode(sample()), sampleText);
}

TEST(JsonCoding, RoundTripTruncatesDatesToTheSecond) {
    auto back = BrennStore::coder.decode<Sample>(sampleText);
    ASSERT_TRUE(back);
    Sample expected = sample();
    // The .9 of a second is lost in the text, so the decoded record matches only once the expected
    // date is truncated too.
    expected.at = Date{1797400000};
    EXPECT_EQ(*back, expected);
}

TEST(JsonCoding, DecodeRules) {
    // Builds a variant of sampleText by replacing the first occurrence of one fragment.
    auto with = [](const std::string& replace, const std::string& by) {
        std::string text = sampleText;
        text.replace(text.find(replace), replace.size(), by);
        return text;
    };
    // Decoding accepts unknown keys, an explicit null for an optional, an integer written as 42.0
    // and a zone offset. A wrong type, a fraction for an integer, an int32 out of range, a missing
    // or null required key, an unknown enum name, trailing data, a non-object top level or invalid
    // UTF-8 fails the whole record.
    struct Case {
        const char* name;
        std::string text;
        bool decodes;
    } cases[] = {
        {"unknown key ignored", with(R"("count":42)", R"("count":42,"extra":[1,{}])"), true},
        {"optional null", with(R"("path")", R"("note":null,"path")"), true},
        {"integer written as 42.0", with(R"("count":42)", R"("count":42.0)"), true},
        {"zone offset", with("05:46:40Z", "08:46:40+03:00"), true},
        {"missing required", with(R"("count":42,)", ""), false},
        {"null required", with(R"("count":42)", R"("count":null)"), false},
        {"integer refuses fraction", with(R"("count":42)", R"("count":3.5)"), false},
        {"integer refuses text", with(R"("count":42)", R"("count":"42")"), false},
        {"int32 out of range", with(R"("small":-7)", R"("small":4294967296)"), false},
        {"Boolean refuses 1", with(R"("flag":true)", R"("flag":1)"), false},
        {"text refuses number", with(R"("path":"\/tmp\/a b")", R"("path":5)"), false},
        {"date with fraction", with("05:46:40Z", "05:46:40.250Z"), false},
        {"date as number", with(R"("2026-12-16T05:46:40Z")", "1797400000"), false},
        {"unknown enum case", with("deep-blue", "deepBlue"), false},
        {"nested record missing key", with(R"({"name":"y"})", R"({"weight":1})"), false},
        {"array expected", with(R"("inners":[)", R"("inners":{"a":)"), false},
        {"not JSON", "{", false},
        {"trailing data", sampleText + "x", false},
        {"top level array", "[" + sampleText + "]", false},
        {"invalid UTF-8", with("a b", "a\xff"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BrennStore::coder.decode<Sample>(c.text).has_value(), c.decodes) << c.name;
}

TEST(JsonCoding, NonFiniteNumbersFailTheWholeEncoding) {
    Sample s = sample();
    // A single bad nested double makes encode return nothing at all.
    s.inners[1].weight = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(BrennStore::coder.encode(s));
    s.inners[1].weight = std::nan("");
    EXPECT_FALSE(BrennStore::coder.encode(s));
}

struct Stamp {
    Date at;
    ULMAR_RECORD(Stamp, at)
};

TEST(JsonCoding, NumericDateForms) {
    // A numeric DateForm writes and reads dates as seconds from 1970 or from 2001, and refuses the
    // ISO text.
    json::Coder since1970{DateForm::seconds1970, {}};
    json::Coder since2001{DateForm::seconds2001, {}};
    EXPECT_EQ(since1970.encode(Stamp{Date{1797400000.125}}), R"({"at":1797400000.125})");
    // 978307260 is 60 seconds after the 2001 reference, so the 2001 form writes 60.
    EXPECT_EQ(since2001.encode(Stamp{Date{978307260}}), R"({"at":60})");
    EXPECT_EQ(since1970.decode<Stamp>(R"({"at":12})")->at, Date{12});
    EXPECT_FALSE(since1970.decode<Stamp>(R"({"at":"1970-01-01T00:00:12Z"})"));
    // Shortest round-trip form: every double reads back exactly.
    for (double d : {0.1, 1797400000.123456789, 1e-300, 123456789012345.67, 1e16, -1.8e9})
        EXPECT_EQ(since1970.decode<Stamp>(*since1970.encode(Stamp{Date{d}}))->at, Date{d});
    // Whole numbers in full below 1e16, as the other writers of these files write them.
    EXPECT_EQ(since1970.encode(Stamp{Date{1.8e9}}), R"({"at":1800000000})");
    EXPECT_EQ(since1970.encode(Stamp{Date{-1.8e9}}), R"({"at":-1800000000})");
    // From 1e16 upward the writer uses the exponent form.
    EXPECT_EQ(since1970.encode(Stamp{Date{1e16}}), R"({"at":1e+16})");
}

TEST(JsonWriter, TextEscapes) {
    json::Json value = json::Json::object();
    value["t"] = std::string("quote\" back\\ slash/ nl\n tab\t bell\x07 \xff end") + "\u00e9";
    EXPECT_EQ(
        json::write(value),
        "{\"t\":\"quote\\\" back\\\\ slash\\/ nl\\n tab\\t bell\\u0007 \xEF\xBF\xBD end\u00e9\"}");
    // With escapeSlash off, '/' is written as it is.
    EXPECT_EQ(json::write(value["t"], {.escapeSlash = false}).find("\\/"), std::string::npos);
}

TEST(JsonWriter, PrettyFormAndDepthLimit) {
    auto value = json::Json::parse(R"({"b":[1,{"c":null}],"a":{}})");
    EXPECT_EQ(json::write(value, {.pretty = true}),
              "{\n  \"a\" : {},\n  \"b\" : [\n    1,\n    {\n      \"c\" : null\n    }\n  ]\n}");
    // A parse with no depth limit accepts 100000 levels, but write refuses to write them and
    // throws CodingError.
    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    auto parsed = json::parse(deep);
    ASSERT_TRUE(parsed);
    EXPECT_THROW(json::write(*parsed), json::CodingError);
}

TEST(JsonCoding, ParsingWithANestingLimit) {
    auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    EXPECT_TRUE(json::parse(nested(4), 4));
    EXPECT_FALSE(json::parse(nested(5), 4));
    EXPECT_FALSE(json::parse(nested(100'000), 512)) << "refused before parsing";
    // Brackets inside texts do not count, escaped quotes do not end a text.
    EXPECT_TRUE(json::parse(R"({"a":"[[[[[\"[[[[[","b":[{}]})", 3));
    // Object, array, object and the inner empty array make four levels, one more than the limit of
    // 3.
    EXPECT_FALSE(json::parse(R"({"a":[{"b":[]}]})", 3));
}

TEST(JsonCoding, CodersReadNoDeeperThanTheyWrite) {
    auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    const json::Coder coder{};
    // maxNesting is both the deepest a coder reads and the deepest write writes, so the deepest
    // readable value writes back unchanged, and one more level fails in both directions.
    auto deepest = coder.decode<json::Json>(nested(json::maxNesting));
    ASSERT_TRUE(deepest);
    EXPECT_EQ(json::write(*deepest), nested(json::maxNesting));
    EXPECT_FALSE(coder.decode<json::Json>(nested(json::maxNesting + 1)));
    // A deep input is also refused when the target type is a vector.
    EXPECT_FALSE(coder.decode<std::vector<json::Json>>(nested(4'000'000)));
    auto deeper = json::parse(nested(json::maxNesting + 1));
    ASSERT_TRUE(deeper);
    EXPECT_THROW(json::write(*deeper), json::CodingError);
}

TEST(JsonCoding, NumbersBeyondTheDoubleRangeDoNotRead) {
    const json::Coder coder{};
    EXPECT_FALSE(coder.decode<double>("1e400"));
    EXPECT_FALSE(coder.decode<double>("-1e400"));
    EXPECT_FALSE(coder.decode<std::vector<double>>("[1, 1e999]"));
    // A value beyond the double range fails even for an integer target, while 3.0 reads as the
    // integer 3 because its fraction is zero.
    EXPECT_FALSE(coder.decode<std::int64_t>("1e400"));
    EXPECT_EQ(coder.decode<double>("1e308"), 1e308);
    EXPECT_EQ(coder.decode<std::int64_t>("3.0"), 3);
}
