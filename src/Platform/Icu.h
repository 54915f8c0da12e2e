#pragma once

// ICU is loaded on first use instead of at process start: the permission-hook
// process would otherwise pay for mapping it on every run and rarely needs it.
// Declarations come from ICU's headers; the names they expand to carry ICU's
// version suffix, which is how the symbols are found.

#include <unicode/ubrk.h>
#include <unicode/ucal.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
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
    decltype(&::u_strFromUTF8) fromUTF8;
    decltype(&::u_strToUTF8) toUTF8;
    decltype(&::unorm2_getNFCInstance) nfc;
    decltype(&::unorm2_normalize) normalize;
};

/// The loaded functions, or nullptr when the library cannot be opened.
const Functions* functions();

/// Calendar arithmetic with time zones, from ICU's second library.
struct CalendarFunctions {
    decltype(&::ucal_open) open;
    decltype(&::ucal_close) close;
    decltype(&::ucal_setMillis) setMillis;
    decltype(&::ucal_getMillis) getMillis;
    decltype(&::ucal_get) get;
    decltype(&::ucal_add) add;
    decltype(&::ucal_getHostTimeZone) hostTimeZone;
};

/// The loaded calendar functions, or nullptr when the libraries cannot be opened.
const CalendarFunctions* calendarFunctions();

} // namespace ulmar::platform::icu
