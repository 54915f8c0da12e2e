/*
 * Checks the pairing link: the fixed scheme, service type and prologue of the two link flavours,
 * that a link written for one flavour reads back only under that flavour, which query items a link
 * must hold, the base64url helpers, and the wire coder's JSON form of the key. Each test writes a
 * link as text and passes it through platform::WebURL::parse before PairingInfo::fromURL, so a
 * link the URL parser refuses counts as refused just like one fromURL rejects.
 */
#include "RemoteCore/Channel/PairingInfo.h"

#include "RemoteCore/Channel/WireCoder.h"

#include <gtest/gtest.h>

using namespace ulmar;

namespace {

// The key is 32 bytes running from 0xe0 up to 0xff, so its standard base64 form contains '+' and
// '/', which base64url replaces; the name holds an apostrophe, spaces and an ampersand, the last
// two of which the link must percent-encode as %20 and %26.
PairingInfo sample() {
    std::string key;
    for (int i = 0; i < 32; ++i)
        key.push_back(static_cast<char>(0xe0 + i));
    return {"mac-ID_1", "Ann's Mac & Co", Bytes{key}, "482 913"};
}

// Yields nullopt when either the URL parse or fromURL fails, so callers cannot tell which step
// refused the link.
std::optional<PairingInfo> read(const std::string& link, const LinkFlavor& flavor) {
    auto url = platform::WebURL::parse(link);
    return url ? PairingInfo::fromURL(*url, flavor) : std::nullopt;
}

} // namespace

TEST(PairingInfo, FlavoursAndServiceType) {
    EXPECT_EQ(LinkFlavor::kovel.scheme, "ulmarkovel");
    EXPECT_EQ(LinkFlavor::kovel.bonjourType, "_ulmarkovel._tcp");
    EXPECT_EQ(LinkFlavor::kovel.prologue, "UlmarKovel/1");
    EXPECT_EQ(LinkFlavor::brenn.scheme, "ulmarbrenn");
    EXPECT_EQ(RemoteService::type, LinkFlavor::brenn.bonjourType);
    EXPECT_NE(LinkFlavor::brenn, LinkFlavor::kovel);
}

TEST(PairingInfo, TheLinkReadsBack) {
    auto info = sample();
    auto link = info.url(LinkFlavor::kovel).text();
    EXPECT_TRUE(link.starts_with("ulmarkovel://pair?v=1&id=mac-ID_1&name=Ann's%20Mac%20%26%20Co"
                                 "&key="))
        << link;
    // The scheme picks the flavour: the same link read as brenn is refused, and url() without an
    // argument writes the brenn scheme.
    EXPECT_EQ(read(link, LinkFlavor::kovel), info);
    EXPECT_EQ(read(link, LinkFlavor::brenn), std::nullopt) << "the other flavour";
    EXPECT_TRUE(info.url().text().starts_with("ulmarbrenn://pair?"));
}

TEST(PairingInfo, WhatALinkMustHold) {
    std::string key = base64URLString(sample().key.value);
    // 32 bytes are 256 bits; at 6 bits per character that needs 43 characters with no padding, the
    // length every case below builds on.
    ASSERT_EQ(key.size(), 43u);
    auto link = [&](std::string query) { return "ulmarkovel://pair?" + query; };
    struct Case {
        const char* name;
        std::string link;
        bool accepted;
    } cases[] = {
        {"extra items, no v", link("x=1&id=m&name=n&key=" + key + "&code=c&y"), true},
        {"first of a name counts", link("id=m&id=&name=n&key=" + key + "&code=c"), true},
        {"first without value", link("id&id=m&name=n&key=" + key + "&code=c"), false},
        {"no code", link("id=m&name=n&key=" + key), false},
        {"31-byte key",
         link("id=m&name=n&key=" + base64URLString(std::string(31, 'k')) + "&code=c"), false},
        {"33-byte key",
         link("id=m&name=n&key=" + base64URLString(std::string(33, 'k')) + "&code=c"), false},
        {"key not base64url", link("id=m&name=n&key=" + key.substr(0, 42) + "*&code=c"), false},
        {"NUL in the identifier", link("id=m%00x&name=n&key=" + key + "&code=c"), false},
        {"other host", "ulmarkovel://unpair?id=m&name=n&key=" + key + "&code=c", false},
        {"no query", "ulmarkovel://pair", false},
    };
    // Unknown items and a missing v are ignored, the first occurrence of a name wins even if a
    // later one is empty, a first occurrence without '=' refuses the link, the key must decode to
    // exactly 32 bytes, and a '*' in place of the 43rd character keeps the length but breaks the
    // alphabet.
    for (const auto& c : cases)
        EXPECT_EQ(read(c.link, LinkFlavor::kovel).has_value(), c.accepted) << c.name;
}

// Output is unpadded: 3 bytes give 4 characters and 2 bytes give 3. Five characters hold 30 bits,
// 24 for three bytes and 6 left over, too few for another byte, so "YWJjZ" is refused, as is a
// space.
TEST(PairingInfo, Base64URL) {
    EXPECT_EQ(base64URLString("\xfb\xff"), "-_8");
    EXPECT_EQ(base64URLString("abc"), "YWJj");
    EXPECT_EQ(base64URLString(""), "");
    EXPECT_EQ(base64URLData("-_8"), "\xfb\xff");
    EXPECT_EQ(base64URLData("YWJj"), "abc");
    EXPECT_EQ(base64URLData("YWJjZ"), std::nullopt);
    EXPECT_EQ(base64URLData("YW Jj"), std::nullopt);
}

// In JSON the key uses standard padded base64 rather than base64url, with '/' written as "\/"; a
// key string that is not valid base64 makes decoding of the whole record fail.
TEST(PairingInfo, CodesItsKeyAsBase64) {
    auto info = sample();
    auto text = wireCoder.encode(info);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find(R"("key":"4OHi4+Tl5ufo6err7O3u7\/Dx8vP09fb3+Pn6+\/z9\/v8=")"),
              std::string::npos)
        << *text;
    EXPECT_EQ(wireCoder.decode<PairingInfo>(*text), info);
    EXPECT_EQ(wireCoder.decode<PairingInfo>(
                  R"({"macID":"m","macName":"n","key":"not base64!","code":"c"})"),
              std::nullopt);
}
