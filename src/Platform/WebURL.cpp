/*
 * Splits URL text into scheme, authority, path, query and fragment, and gives back the decoded
 * host, port and query items. parse checks every character and escape strictly before splitting.
 * parseAddress accepts any visible character but requires an authority with a well-formed host and
 * port. The accessors split the stored authority or query again on each call and percent-decode
 * what they return. appendPath and setQueryItems percent-encode what they add, and text() joins
 * the parts back with their separators.
 */
#include "Platform/WebURL.h"

#include "Platform/Text.h"

#include <algorithm>
#include <cctype>

namespace ulmar::platform {

namespace {

// appendPath leaves these, plus ":@/", unescaped in path segments.
constexpr std::string_view subDelimiters = "!$&'()*+,;=";

// Letters, digits and "-._~" are never escaped by percentEncoded.
bool isUnreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Accepts both letter cases; any other character gives -1.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Printable ASCII that is neither white space nor one of the characters RFC 3986 never allows.
bool mayAppear(unsigned char c) {
    return c > 0x20 && c < 0x7f && c != '"' && c != '<' && c != '>' && c != '\\' && c != '^' &&
           c != '`' && c != '{' && c != '|' && c != '}';
}

// Each "%" must be followed by two hex digits, so "%4" at the end or "%zz" fails.
bool escapesWellFormed(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '%' &&
            (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0))
            return false;
    return true;
}

// A letter first, then letters, digits, "+", "-" or "."; "http" passes, "1x" and "" fail.
bool isScheme(std::string_view text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

// lossyUTF8 returns valid text unchanged, so any difference means the decoded bytes are not UTF-8;
// "%FF" therefore gives nothing.
std::optional<std::string> decodedText(std::string_view text) {
    auto decoded = percentDecoded(text);
    if (!decoded || text::lossyUTF8(*decoded) != *decoded) return std::nullopt;
    return decoded;
}

} // namespace

// Other bytes become "%" and two upper-case hex digits, e.g. a space becomes "%20" and "/" becomes
// "%2F" unless alsoAllowed lists it.
std::string percentEncoded(std::string_view text, std::string_view alsoAllowed) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (isUnreserved(u) || alsoAllowed.find(c) != std::string_view::npos) {
            out.push_back(c);
        } else {
            out.push_back('%');
            // The high and low four bits pick the two digits: 0x20 gives '2' then '0'.
            out.push_back(digits[u >> 4]);
            out.push_back(digits[u & 15]);
        }
    }
    return out;
}

// Example "a%2Fb" gives "a/b". A "+" stays a "+", and a truncated or non-hex escape fails the
// whole text.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Fewer than two characters follow the "%".
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high << 4 | low));
        i += 2;
    }
    return out;
}

namespace {

/// Splits a text that has a scheme into its parts; no character rules.
std::optional<WebURL> split(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos || !isScheme(text.substr(0, colon))) return std::nullopt;
    WebURL url;
    url.scheme = text.substr(0, colon);
    std::string_view rest = text.substr(colon + 1);
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        url.query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto slash = rest.find('/');
        url.authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    url.path = rest;
    return url;
}

} // namespace

// Raw spaces, control bytes, non-ASCII bytes and the excluded ASCII characters all reject the text
// before any splitting.
std::optional<WebURL> WebURL::parse(std::string_view text) {
    for (char c : text)
        if (!mayAppear(static_cast<unsigned char>(c))) return std::nullopt;
    if (!escapesWellFormed(text)) return std::nullopt;
    return split(text);
}

// An authority that is present but empty still writes "//", so split reads it back as present.
std::string WebURL::text() const {
    std::string out = scheme + ":";
    if (authority) out += "//" + *authority;
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

namespace {

struct AuthorityParts {
    std::string_view host;                ///< as written, brackets kept
    std::optional<std::string_view> port; ///< the text after the port's ":"
    bool wellFormed = true;               ///< an IPv6 host is closed and only ":port" follows
};

// User info up to the last "@" is dropped. The host runs to the first ":" or, when it opens with
// "[", through "]". Example: "u@[::1]:80" gives host "[::1]" and port "80". "[::1]x" or an
// unclosed "[" is not well-formed.
AuthorityParts splitAuthority(std::string_view authority) {
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    AuthorityParts parts;
    // min maps npos to the end of the text, so a missing ":" takes the whole text as host.
    std::size_t end = std::min(authority.find(':'), authority.size());
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        parts.wellFormed = close != std::string_view::npos;
        end = parts.wellFormed ? close + 1 : authority.size();
    }
    parts.host = authority.substr(0, end);
    if (end < authority.size()) {
        parts.wellFormed = parts.wellFormed && authority[end] == ':';
        parts.port = authority.substr(end + 1);
    }
    return parts;
}

} // namespace

// A bracketed host is returned as written. Any other host is percent-decoded and must be valid
// UTF-8.
std::optional<std::string> WebURL::host() const {
    if (!authority) return std::nullopt;
    auto host = splitAuthority(*authority).host;
    if (host.starts_with('[')) return std::string(host);
    return decodedText(host);
}

// One to five digits, at most 65535. An empty port, "+80" and "99999" give nothing; the length cap
// keeps the sum far from int overflow.
std::optional<int> WebURL::port() const {
    if (!authority) return std::nullopt;
    auto text = splitAuthority(*authority).port;
    if (!text || text->empty() || text->size() > 5) return std::nullopt;
    int port = 0;
    for (char c : *text) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + (c - '0');
    }
    if (port > 65535) return std::nullopt;
    return port;
}

std::optional<WebURL> WebURL::parseAddress(std::string_view text) {
    // Lenient about the characters of path and query, as the request layer sends them as
    // they stand; only white space and control characters make no address.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f) return std::nullopt;
    auto url = split(text);
    if (!url || !url->authority) return std::nullopt;
    auto parts = splitAuthority(*url->authority);
    if (!parts.wellFormed || parts.host.empty()) return std::nullopt;
    if (parts.port && !parts.port->empty() && !url->port()) return std::nullopt;
    return url;
}

void WebURL::appendPath(std::string_view segments) {
    // Ensures a single "/" before the new text. A "/" inside segments is kept, so "a/b" adds two
    // segments, while a space is escaped: "/x" plus "a b" becomes "/x/a%20b".
    if (!path.ends_with('/')) path += '/';
    path += percentEncoded(segments, std::string(subDelimiters) + ":@/");
}

// No query gives nothing, and an empty query gives no items. Items split at every "&", and name
// from value at the first "=". Example: "a=1&b" gives a with "1" and b with no value. A name that
// does not decode becomes empty; a value that does not decode stays absent.
std::optional<std::vector<WebURL::QueryItem>> WebURL::queryItems() const {
    if (!query) return std::nullopt;
    std::vector<QueryItem> items;
    if (query->empty()) return items;
    std::string_view rest = *query;
    for (;;) {
        auto amp = rest.find('&');
        std::string_view item = rest.substr(0, amp);
        auto equals = item.find('=');
        auto name = decodedText(item.substr(0, equals)).value_or(std::string());
        std::optional<std::string> value;
        if (equals != std::string_view::npos) value = decodedText(item.substr(equals + 1));
        items.emplace_back(std::move(name), std::move(value));
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return items;
}

// "=" is written only when a value exists, so an absent value reads back absent and an empty one
// reads back empty. An empty list leaves an empty query that is still present.
void WebURL::setQueryItems(const std::vector<QueryItem>& items) {
    std::string out;
    // "&", "=", "+" and "#" stay escaped inside names and values, so every item reads back.
    constexpr std::string_view allowed = "!$'()*,;:@/?";
    for (const auto& [name, value] : items) {
        if (!out.empty()) out += '&';
        out += percentEncoded(name, allowed);
        if (value) out += "=" + percentEncoded(*value, allowed);
    }
    query = std::move(out);
}

} // namespace ulmar::platform
