/*
 * Builds the relay addresses for one machine from a shared base URL. Each function copies the base
 * under a mutex, appends "<macID>/<route>" to its path and, where needed, adds a token query or
 * switches to a plain-request scheme. setBase replaces the base for all later calls.
 */
#include "RemoteCore/Channel/BrennRelayURL.h"

#include <mutex>
#include <string>

namespace ulmar::BrennRelayURL {

namespace {

std::mutex baseLock;

platform::WebURL& current() {
    // Parsed once on first use, and reached only under baseLock through base() and setBase().
    static platform::WebURL url = *platform::WebURL::parse(initialBase);
    return url;
}

platform::WebURL below(std::string_view macID, std::string_view rest) {
    auto url = base();
    url.appendPath(std::string(macID) + "/" + std::string(rest));
    return url;
}

platform::WebURL withToken(platform::WebURL url, std::string_view token) {
    // Replaces any query of the base with a single token item.
    url.setQueryItems({{"token", std::string(token)}});
    return url;
}

platform::WebURL forPlainRequests(platform::WebURL url) {
    // Maps "ws" to "http" and every other scheme, such as "wss", to "https".
    url.scheme = url.scheme == "ws" ? "http" : "https";
    return url;
}

} // namespace

platform::WebURL base() {
    std::lock_guard lock(baseLock);
    return current();
}

void setBase(platform::WebURL url) {
    std::lock_guard lock(baseLock);
    current() = std::move(url);
}

platform::WebURL connect(std::string_view macID) {
    return below(macID, "connect");
}

platform::WebURL listen(std::string_view macID, std::string_view token) {
    return withToken(below(macID, "listen"), token);
}

platform::WebURL stream(std::string_view macID, std::string_view id, std::string_view token) {
    // With a base path of "/r", macID "m" and id "7", the result has path "/r/m/stream/7" and
    // query "token=" followed by the encoded token.
    return withToken(below(macID, "stream/" + std::string(id)), token);
}

platform::WebURL watch(std::string_view macID) {
    return forPlainRequests(below(macID, "watch"));
}

platform::WebURL inbox(std::string_view macID) {
    return forPlainRequests(below(macID, "inbox"));
}

} // namespace ulmar::BrennRelayURL
