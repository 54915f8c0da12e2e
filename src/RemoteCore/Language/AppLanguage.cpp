/*
 * Picks the interface language from preferred-language codes and returns one language's text or
 * lines, with English as the fallback and every Hebrew result passed through
 * Hebrew::markRightToLeft.
 */
#include "RemoteCore/Language/AppLanguage.h"

#include "Platform/Languages.h"
#include "RemoteCore/Language/Hebrew.h"

#include <string_view>

namespace ulmar {

AppLanguage currentAppLanguage() {
    return appLanguageFor(platform::preferredLanguages());
}

AppLanguage appLanguageFor(const std::vector<std::string>& preferredLanguages) {
    for (const auto& language : preferredLanguages)
        if (auto spoken = enumFromText<AppLanguage>(std::string_view(language).substr(0, 2)))
            return *spoken;
    return AppLanguage::en;
}

std::string textIn(AppLanguage language, std::string en, std::optional<std::string> ru,
                   std::optional<std::string> he) {
    switch (language) {
    case AppLanguage::en:
        return en;
    case AppLanguage::ru:
        return ru ? std::move(*ru) : std::move(en);
    case AppLanguage::he:
        // When no Hebrew is given, English stands in, and markRightToLeft returns it unchanged
        // because it holds no Hebrew.
        return Hebrew::markRightToLeft(he ? *he : en);
    }
    // Reached only for a value outside the enum's three.
    return en;
}

std::string textIn(AppLanguage language, std::string en, std::string ru) {
    switch (language) {
    case AppLanguage::en:
        return en;
    case AppLanguage::ru:
        return ru;
    case AppLanguage::he:
        // The Hebrew form is looked up from the Russian text; English is used when fromRussian
        // returns nothing.
        return Hebrew::markRightToLeft(Hebrew::fromRussian(ru).value_or(std::move(en)));
    }
    return en;
}

std::vector<std::string> linesIn(AppLanguage language, std::vector<std::string> en,
                                 std::optional<std::vector<std::string>> ru,
                                 std::optional<std::vector<std::string>> he) {
    switch (language) {
    case AppLanguage::en:
        return en;
    case AppLanguage::ru:
        return ru ? std::move(*ru) : std::move(en);
    case AppLanguage::he: {
        // A present Hebrew list is used even when empty, and each of its lines gets the mark
        // separately.
        std::vector<std::string> lines = he ? std::move(*he) : std::move(en);
        for (auto& line : lines)
            line = Hebrew::markRightToLeft(line);
        return lines;
    }
    }
    return en;
}

} // namespace ulmar
