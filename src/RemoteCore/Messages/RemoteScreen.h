#pragma once

#include "BrennCore/Store/Record.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

/// Names of screen-stream sessions, and why a Mac refuses to serve one.
namespace ulmar::RemoteScreen {

/// Every screen session name begins with it.
inline constexpr std::string_view prefix = "screen:";
/// A probe asks whether the other Mac would serve a stream; no stream is attached to it.
inline constexpr std::string_view probePrefix = "screen:probe-";
/// The longest session name, in characters, that the serving side accepts.
inline constexpr std::size_t maxSessionLength = 64;

/// "screen:" and 8 lower-case hexadecimal digits of a new random UUID.
std::string newSession();
/// "screen:probe-" and 8 lower-case hexadecimal digits of a new random UUID.
std::string newProbeSession();

/// Begins with "screen:" and has at most 64 characters.
bool isSession(std::string_view name);
/// Begins with "screen:probe-", whatever its length.
constexpr bool isProbe(std::string_view name) {
    return name.starts_with(probePrefix);
}

/// Sent in `error` of "screen.closed"; compared by its text.
enum class Refusal { notAllowed, sharingOff, busy, unknown };

constexpr auto enumTable(Refusal) {
    return std::array{
        std::pair<Refusal, std::string_view>{Refusal::notAllowed, "not-allowed"},
        std::pair<Refusal, std::string_view>{Refusal::sharingOff, "sharing-off"},
        std::pair<Refusal, std::string_view>{Refusal::busy, "busy"},
        std::pair<Refusal, std::string_view>{Refusal::unknown, "unknown"},
    };
}

} // namespace ulmar::RemoteScreen
