#pragma once

// The one download of update feeds, store answers and store pages.

#include "Platform/Http.h"

#include <functional>
#include <string>

namespace ulmar::AppUpdates {

/// A downloader: address → body bytes of an HTTP 200 answer; throws otherwise.
using Fetch = std::function<std::string(const std::string& url)>;

/// The body of the answer to a GET of the address ("User-Agent: UlmarBrenn", 15 seconds, at
/// most 8 MB). Throws URLError(badServerResponse) for any status but 200 or an address that is
/// not http or https; transport failures as platform::HttpError.
std::string fetch(const std::string& url,
                  platform::HttpClient& client = platform::HttpClient::shared());

/// The same operation as a value: the default downloader of every check.
const Fetch& defaultFetch();

inline constexpr const char* userAgent = "UlmarBrenn";
inline constexpr double fetchTimeout = 15;
inline constexpr std::size_t fetchByteCap = 8u << 20;

} // namespace ulmar::AppUpdates
