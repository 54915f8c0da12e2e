#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ulmar::platform {

/// Reads one environment variable; nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

/// The user's preferred languages, most wanted first, as tags such as "he-IL" or "ru": the list
/// in LANGUAGE, then the messages locale (LC_ALL, else LC_MESSAGES, else LANG). Code sets and
/// modifiers are dropped; "C" and "POSIX" name no language.
std::vector<std::string> preferredLanguages(const EnvironmentLookup& variable);
std::vector<std::string> preferredLanguages();

} // namespace ulmar::platform
