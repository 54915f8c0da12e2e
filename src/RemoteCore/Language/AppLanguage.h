#pragma once

#include "BrennCore/Store/Record.h"

#include <optional>
#include <string>
#include <vector>

namespace ulmar {

/// The interface language of the family's views; its raw text is the language code.
enum class AppLanguage { en, ru, he };
ULMAR_ENUM_TEXT(AppLanguage, en, ru, he)

/// The interface language now: the user's first preferred language that the program speaks.
/// Computed anew at each call.
AppLanguage currentAppLanguage();

/// The program's localizations are English, Russian and Hebrew: the first preferred language
/// whose first two letters name one of them decides; English when none does.
AppLanguage appLanguageFor(const std::vector<std::string>& preferredLanguages);

/// One form of a text: Russian or Hebrew when given, else English; Hebrew (or the English
/// that stands in for it) marked right to left where it needs the mark.
std::string textIn(AppLanguage language, std::string en, std::optional<std::string> ru,
                   std::optional<std::string> he);

/// One form of a text given in English and Russian only: Hebrew is made from the Russian
/// (English when the Russian has no Hebrew form) and marked right to left where needed.
std::string textIn(AppLanguage language, std::string en, std::string ru);

/// The same choice between whole lists; a present list is used even when empty.
std::vector<std::string> linesIn(AppLanguage language, std::vector<std::string> en,
                                 std::optional<std::vector<std::string>> ru,
                                 std::optional<std::vector<std::string>> he);

} // namespace ulmar
