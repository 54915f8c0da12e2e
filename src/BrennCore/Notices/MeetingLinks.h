#pragma once

// The join link of an online meeting among an event's free texts: only secure web links to
// the known meeting services.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar::MeetingLinks {

/// The meeting services' hosts, in lower case, in the order they are tested.
inline constexpr std::array<std::string_view, 8> hosts{
    "zoom.us",             // Zoom
    "zoomgov.com",         // Zoom for Government
    "meet.google.com",     // Google Meet
    "teams.microsoft.com", // Microsoft Teams, work and school accounts
    "teams.live.com",      // Microsoft Teams, personal accounts
    "webex.com",           // Webex
    "whereby.com",         // Whereby
    "facetime.apple.com",  // FaceTime
};

/// The first https link in the texts, in order, whose host is a meeting host and that carries
/// no user name; returned as written, without surrounding punctuation.
std::optional<std::string> firstLink(const std::vector<std::string>& texts);

/// The lower-case host is one of `hosts` or lies under one of them.
bool isMeetingHost(std::string_view host);

} // namespace ulmar::MeetingLinks
