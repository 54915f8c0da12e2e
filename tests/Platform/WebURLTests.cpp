/*
 * Tests WebURL's general parser, its stricter address parser, path and query building, and
 * percentEncoded, each against literal texts. The round trips feed text() back through parse, so
 * whatever appendPath or setQueryItems produce must also pass parse.
 */
#include "Platform/WebURL.h"

#include <gtest/gtest.h>

using namespace ulmar::platform;

TEST(WebURL, SplitsAndRejoinsItsParts) {
    // host() drops the userinfo and the port from the authority. The path keeps its final slash,
    // and query and fragment are stored without their ? and #.
    auto url = WebURL::parse("wss://user@relay.example.com:8443/api/v1/?a=1&b#top");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "wss");
    EXPECT_EQ(url->authority, "user@relay.example.com:8443");
    EXPECT_EQ(url->host(), "relay.example.com");
    EXPECT_EQ(url->path, "/api/v1/");
    EXPECT_EQ(url->query, "a=1&b");
    EXPECT_EQ(url->fragment, "top");
    EXPECT_EQ(url->text(), "wss://user@relay.example.com:8443/api/v1/?a=1&b#top");

    auto pair = WebURL::parse("ulmarkovel://pair");
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->host(), "pair");
    // With no ? at all, both the query and its items are absent rather than empty.
    EXPECT_EQ(pair->query, std::nullopt);
    EXPECT_EQ(pair->queryItems(), std::nullopt);
}

TEST(WebURL, RefusesTextThatIsNoURL) {
    // Refused are empty text, a missing or digit-first scheme, spaces, percent escapes without two
    // hex digits, raw non-ASCII bytes and angle brackets.
    for (const char* text : {"", "no scheme", "relay.example.com/path", "1ws://x", "ws://a b",
                             "ws://x/%zz", "ws://x/%4", "ws://x/\xc3\xa9", "ws://x/<>"})
        EXPECT_EQ(WebURL::parse(text), std::nullopt) << text;
}

TEST(WebURL, AppendsPathSegmentsEscaped) {
    auto url = *WebURL::parse("wss://h/api/v1");
    // Space and ? inside the segment are escaped, but / splits it into further segments. A slash
    // is inserted only when the path does not already end in one.
    url.appendPath("mac id?/listen");
    EXPECT_EQ(url.text(), "wss://h/api/v1/mac%20id%3F/listen");
    url = *WebURL::parse("wss://h/api/v1/");
    url.appendPath("m/connect");
    EXPECT_EQ(url.path, "/api/v1/m/connect");
}

TEST(WebURL, QueryItemsRoundTripEveryText) {
    WebURL url{"x", "pair", "", std::nullopt, std::nullopt};
    // The values hold every character that has a meaning in a query (&, =, %, +, #, /, ?), a key
    // without a value and Cyrillic text, so setQueryItems must escape them all for parse to accept
    // the result.
    std::vector<WebURL::QueryItem> items = {
        {"name", "Ann's Mac & more = 100%+1 #2"},
        {"key", "a/b?c"},
        {"flag", std::nullopt},
        {"utf", "Мак"},
    };
    url.setQueryItems(items);
    auto back = WebURL::parse(url.text());
    ASSERT_TRUE(back) << url.text();
    // The flag without a value comes back as nullopt, not as an empty string.
    EXPECT_EQ(back->queryItems(), items);
    // An escape that is not UTF-8 leaves the item without a value.
    EXPECT_EQ(WebURL::parse("x://pair?a=%ff&b=%41")->queryItems(),
              (std::vector<WebURL::QueryItem>{{"a", std::nullopt}, {"b", "A"}}));
}

TEST(WebURL, AddressesNeedAHostAndAPortNumber) {
    // Unlike parse, this requires a non-empty host and a port of digits within 16 bits. Scheme and
    // host keep their case, and the path ends before the query.
    auto url = WebURL::parseAddress("https://user@Updates.Example.com:8443/apps/x.json?a=1#f");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->host(), "Updates.Example.com");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->path, "/apps/x.json");
    EXPECT_EQ(WebURL::parseAddress("HTTPS://h")->scheme, "HTTPS");
    EXPECT_EQ(WebURL::parseAddress("https://h")->port(), std::nullopt);
    // A bracketed IPv6 host keeps its brackets.
    EXPECT_EQ(WebURL::parseAddress("https://[::1]:80/")->host(), "[::1]");
    for (const char* bad :
         {"https://", "https:/h/x", "h/x", "https://h:99999/", "https://h:8x/", "https://h x/",
          "https://[::1/", "https://[::1]x/", "1https://h/", "https://u@:80/"})
        EXPECT_FALSE(WebURL::parseAddress(bad)) << bad;
    // Only letters, digits and -._~ stay as they are. Everything else, each UTF-8 byte included,
    // becomes %XX with uppercase hex.
    EXPECT_EQ(percentEncoded("com.a-b_c~d&x=y/é"), "com.a-b_c~d%26x%3Dy%2F%C3%A9");
}
