#pragma once

// ICU is loaded on first use instead of at process start: the permission-hook
// process would otherwise pay for mapping it on every run and rarely needs it.
// Declarations come from ICU's headers; the names they expand to carry ICU's
// version suffix, which is how the symbols are found.

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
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
};

/// The loaded functions, or nullptr when the library cannot be opened.
const Functions* functions();

/// Collation lives in the second library, opened only when names are sorted.
struct CollationFunctions {
    decltype(&::ucol_open) open;
    decltype(&::ucol_setAttribute) setAttribute;
    decltype(&::ucol_strcollUTF8) compareUTF8;
    decltype(&::ucol_close) close;
};

const CollationFunctions* collationFunctions();

} // namespace ulmar::platform::icu
