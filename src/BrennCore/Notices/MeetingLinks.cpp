#include "BrennCore/Notices/MeetingLinks.h"

#include "Platform/Text.h"

#include <algorithm>

namespace ulmar::MeetingLinks {

namespace {

// Splitters end a token, so a link written inside brackets or quotes comes out without them.
bool isSplitter(char32_t c) {
    switch (c) {
    case '<':
    case '>':
    case '"':
    case '\'':
    case '(':
    case ')':
    case '[':
    case ']':
        return true;
    default:
        return text::isWhiteSpace(c);
    }
}

bool isASCIIAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isUnreserved(char c) {
    return isASCIIAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelimiter(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Characters of a path, query or fragment: RFC 3986's, or any byte of a UTF-8 sequence (the
// browser encodes them); a "%" must begin an escape.
bool validRest(std::string_view rest) {
    // Any byte of 0x80 or above passes, so a UTF-8 path is accepted byte by byte.
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '%') {
            // An escape needs two hex digits after the "%": "/a%41" passes, while "/a%4" and
            // "/a%zz" fail.
            if (i + 2 >= rest.size() || !isHexDigit(rest[i + 1]) || !isHexDigit(rest[i + 2]))
                return false;
            i += 2;
        } else if (!(isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@' || c == '/' ||
                     c == '?' || c == '#' || static_cast<unsigned char>(c) >= 0x80)) {
            return false;
        }
    }
    return true;
}

struct Parsed {
    std::string host; ///< lower case
    bool hasUser = false;
};

// A strict reading of an https address: scheme, "//", authority, then the rest. A host must be
// a plain ASCII name (no escapes, no address literal), so no look-alike passes as a listed one.
std::optional<Parsed> parse(std::string_view url) {
    // The scheme must start with a letter and hold only letters, digits, '+', '-' and '.'.
    std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isASCIIAlpha(url[0])) return std::nullopt;
    for (char c : url.substr(0, colon))
        if (!(isASCIIAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'))
            return std::nullopt;
    // Only https is accepted, so "HTTPS:" passes and "http:" does not.
    if (text::lowercased(url.substr(0, colon)) != "https") return std::nullopt;
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
    std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    // The path, query and fragment are validated before the authority is split up.
    if (authorityEnd != std::string_view::npos && !validRest(rest.substr(authorityEnd)))
        return std::nullopt;
    Parsed parsed;
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        parsed.hasUser = true;
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    // Everything after the last ':' must be digits, so "zoom.us:443" gives the host "zoom.us" and
    // "zoom.us:x" is rejected.
    if (std::size_t portColon = authority.rfind(':'); portColon != std::string_view::npos) {
        host = authority.substr(0, portColon);
        for (char c : authority.substr(portColon + 1))
            if (!isDigit(c)) return std::nullopt;
    }
    if (host.empty()) return std::nullopt;
    // '%', '[' and any non-ASCII byte are refused here, which rules out escaped hosts and address
    // literals.
    for (char c : host)
        if (!(isUnreserved(c) || isSubDelimiter(c))) return std::nullopt;
    parsed.host = text::lowercased(host);
    return parsed;
}

} // namespace

bool isMeetingHost(std::string_view host) {
    return std::any_of(hosts.begin(), hosts.end(), [&](std::string_view entry) {
        // A subdomain must end at a dot: "us.zoom.us" matches "zoom.us", but "evilzoom.us" does
        // not.
        return host == entry || (host.size() > entry.size() && host.ends_with(entry) &&
                                 host[host.size() - entry.size() - 1] == '.');
    });
}

std::optional<std::string> firstLink(const std::vector<std::string>& texts) {
    for (const auto& text : texts) {
        std::size_t i = 0, start = 0;
        // Each pass takes one token; two splitters in a row give an empty token, which the length
        // test drops.
        while (start < text.size()) {
            // The next token: up to a splitter or the end.
            std::size_t end = text.size();
            for (i = start; i < text.size();) {
                std::size_t at = i;
                // nextScalar advances i past the whole scalar, so the splitter itself is skipped
                // when start moves on.
                if (isSplitter(text::nextScalar(text, i))) {
                    end = at;
                    break;
                }
            }
            std::string_view token = std::string_view(text).substr(start, end - start);
            start = end < text.size() ? i : text.size();
            if (token.size() < 8 || text::lowercased(token.substr(0, 8)) != "https://") continue;
            std::size_t first = token.find_first_not_of(".,;");
            std::size_t last = token.find_last_not_of(".,;");
            if (first == std::string_view::npos) continue;
            token = token.substr(first, last - first + 1);
            auto parsed = parse(token);
            // A token that fails is skipped and the scan goes on, first through the same text and
            // then through the next one.
            if (!parsed || parsed->hasUser || !isMeetingHost(parsed->host)) continue;
            return std::string(token);
        }
    }
    return std::nullopt;
}

} // namespace ulmar::MeetingLinks
