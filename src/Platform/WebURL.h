#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ulmar::platform {

/// An absolute URL split into its parts (RFC 3986), each kept percent-encoded as written.
struct WebURL {
    std::string scheme;                   ///< without the ":"
    std::optional<std::string> authority; ///< after "//"; absent when there is no "//"
    std::string path;
    std::optional<std::string> query; ///< without the "?"
    std::optional<std::string> fragment;

    /// One query item: a name and a value, absent when the item has no "=".
    using QueryItem = std::pair<std::string, std::optional<std::string>>;

    /// Nothing unless the text has a scheme and only characters a URL may hold (no white
    /// space, no bytes beyond ASCII, no malformed "%" escapes).
    static std::optional<WebURL> parse(std::string_view text);
    /// An address a client can connect to: a scheme, an authority with a host, a port (when
    /// written) from 0 to 65535, and no white space or control characters; other characters
    /// and escapes are taken as they stand.
    static std::optional<WebURL> parseAddress(std::string_view text);
    std::string text() const;

    /// The host of the authority, without user information and port.
    std::optional<std::string> host() const;
    /// The port written in the authority; nothing when none is written or it is no port number.
    std::optional<int> port() const;

    /// Appends path segments: a "/" unless the path ends with one, then the text with each
    /// character that a path segment may not hold percent-encoded ("/" still separates).
    void appendPath(std::string_view segments);

    /// The query's items, names and values percent-decoded; nothing without a query. An item
    /// whose text does not decode to UTF-8 keeps its name with no value.
    std::optional<std::vector<QueryItem>> queryItems() const;
    /// Replaces the query by these items, names and values percent-encoded.
    void setQueryItems(const std::vector<QueryItem>& items);

    bool operator==(const WebURL&) const = default;
};

/// Every byte outside the unreserved characters (letters, digits, "-", ".", "_", "~") and
/// `alsoAllowed` written as "%XX".
std::string percentEncoded(std::string_view text, std::string_view alsoAllowed = {});

/// The text with its "%XX" escapes decoded; nothing for a malformed escape.
std::optional<std::string> percentDecoded(std::string_view text);

} // namespace ulmar::platform
