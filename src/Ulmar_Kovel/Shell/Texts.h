#pragma once

#include "RemoteCore/Language/AppLanguage.h"

#include <QString>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace ulmar::Texts {

/// The interface's language: Russian texts, or their Hebrew forms. English, which the
/// interface has no texts for, shows the Russian ones.
void setLanguage(AppLanguage language);
AppLanguage language();

/// The Hebrew form of one of the interface's Russian texts; nothing when the table has none.
std::optional<std::string_view> hebrew(std::string_view russian);

/// The text shown for a Russian text (the key) in the interface's language.
QString localized(std::string_view russian);

/// The same as UTF-8.
std::string_view shown(std::string_view russian);

/// A phrase whose key holds "%lld" where the number stands, in the interface's language.
std::string withNumber(std::string_view russianKey, long long number);
/// The same with several numbers, each "%lld" in turn.
std::string withNumbers(std::string_view russianKey, std::initializer_list<long long> numbers);

/// A phrase whose key holds "%@" where a text stands (the text is never translated).
std::string withText(std::string_view russianKey, std::string_view text);

/// A user's text wrapped in directional isolates (U+2068 ... U+2069), so a phrase around it
/// keeps its order in a right-to-left interface.
std::string isolated(std::string_view text);

} // namespace ulmar::Texts
