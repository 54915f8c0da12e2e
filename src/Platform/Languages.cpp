#include "Platform/Languages.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace ulmar::platform {

namespace {

// "he_IL.UTF-8@euro" -> "he-IL"; empty for "C", "POSIX" and empty names.
std::string languageTag(std::string_view locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return {};
    std::string tag(locale);
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

void add(std::vector<std::string>& languages, std::string_view locale) {
    std::string tag = languageTag(locale);
    if (!tag.empty() && std::find(languages.begin(), languages.end(), tag) == languages.end())
        languages.push_back(std::move(tag));
}

} // namespace

std::vector<std::string> preferredLanguages(const EnvironmentLookup& variable) {
    auto value = [&](const char* name) -> std::string_view {
        const char* text = variable(name);
        return text ? text : "";
    };
    std::vector<std::string> languages;
    std::string_view list = value("LANGUAGE");
    while (!list.empty()) {
        auto colon = list.find(':');
        add(languages, list.substr(0, colon));
        list = colon == std::string_view::npos ? std::string_view{} : list.substr(colon + 1);
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (value(name).empty()) continue;
        add(languages, value(name));
        break;
    }
    return languages;
}

std::vector<std::string> preferredLanguages() {
    return preferredLanguages([](const char* name) { return std::getenv(name); });
}

} // namespace ulmar::platform
