#pragma once

#include "Platform/WebURL.h"

#include <string_view>

/// Addresses on the maker's relay, which forwards links to a Mac that cannot be reached
/// directly. All are built from the current base.
namespace ulmar::BrennRelayURL {

/// The base in use until `setBase` changes it.
inline constexpr std::string_view initialBase = "wss://relay.qorda.com/api/brenn-relay/v1/";

platform::WebURL base();
void setBase(platform::WebURL url);

/// Where a peer reaches the Mac through the relay.
platform::WebURL connect(std::string_view macID);
/// The Mac's one listening socket at the relay.
platform::WebURL listen(std::string_view macID, std::string_view token);
/// The Mac's socket for one relayed link, named by the relay.
platform::WebURL stream(std::string_view macID, std::string_view id, std::string_view token);
/// A plain request address ("ws" becomes "http", any other scheme "https").
platform::WebURL watch(std::string_view macID);
/// The Mac's inbox for sealed messages from its phones; a plain request address like `watch`.
platform::WebURL inbox(std::string_view macID);

} // namespace ulmar::BrennRelayURL
