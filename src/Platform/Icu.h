#pragma once

// ICU is loaded on first use instead of at process start: the permission-hook
// process would otherwise pay for mapping it on every run and rarely needs it.
// Declarations come from ICU's headers; the names they expand to carry ICU's
// version suffix, which is how the symbols are found.

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/utext.h>

namespace ulmar::platform::icu {

struct Functions {
    decltype(&::utext_openUTF8) openUTF8;
    decltype(&::utext_close) closeText;
    decltype(&::ubrk_open) openBreaks;
    decltype(&::ubrk_setUText) setText;
    decltype(&::ubrk_next) nextBreak;
    decltype(&::ubrk_close) closeBreaks;
    decltype(&::u_isUWhiteSpace) isWhiteSpace;
    // Horizontal space: tab and the space separators (for trimming without line breaks).
    decltype(&::u_isblank) isBlank;
    decltype(&::u_charType) charType;
    decltype(&::u_charDigitValue) digitValue;
    decltype(&::u_tolower) toLower;
    decltype(&::u_getIntPropertyValue) intProperty;
    decltype(&::uloc_getDefault) defaultLocale;
    // Collation lives in the i18n library; null when it cannot be opened.
    decltype(&::ucol_open) openCollator = nullptr;
    decltype(&::ucol_setStrength) setStrength = nullptr;
    decltype(&::ucol_strcollUTF8) collateUTF8 = nullptr;
    decltype(&::ucol_close) closeCollator = nullptr;
};

/// The loaded functions, or nullptr when the library cannot be opened.
const Functions* functions();

} // namespace ulmar::platform::icu
