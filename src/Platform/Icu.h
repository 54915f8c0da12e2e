#pragma once

// ICU is loaded on first use instead of at process start: the permission-hook
// process would otherwise pay for mapping it on every run and rarely needs it.
// Declarations come from ICU's headers; the names they expand to carry ICU's
// version suffix, which is how the symbols are found.

#include <unicode/ubrk.h>
#include <unicode/ucal.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/udat.h>
#include <unicode/udatpg.h>
#include <unicode/uloc.h>
#include <unicode/unorm2.h>
#include <unicode/uregex.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

// The name of an ICU function as its library exports it (with the version suffix).
#define ULMAR_ICU_TEXT(x) #x
#define ULMAR_ICU_NAME(x) ULMAR_ICU_TEXT(x)

namespace ulmar::platform::icu {

/// Opens one of ICU's libraries ("icuuc", "icui18n") of the headers' version; nullptr when missing.
void* openLibrary(const char* base);

/// Looks a function up in an opened library; false when it is missing.
bool resolveSymbol(void* library, const char* name, void*& target);

template <class F> bool resolve(void* library, const char* name, F& target) {
    void* symbol = nullptr;
    bool found = resolveSymbol(library, name, symbol);
    target = reinterpret_cast<F>(symbol);
    return found;
}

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
    decltype(&::u_strToLower) stringToLower;
    decltype(&::unorm2_getNFCInstance) nfc;
    decltype(&::unorm2_normalize) normalize;
    decltype(&::u_getIntPropertyValue) intProperty;
    decltype(&::uloc_getDefault) defaultLocale;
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

/// Calendar arithmetic with time zones, from ICU's second library.
struct CalendarFunctions {
    decltype(&::ucal_open) open;
    decltype(&::ucal_close) close;
    decltype(&::ucal_setMillis) setMillis;
    decltype(&::ucal_getMillis) getMillis;
    decltype(&::ucal_get) get;
    decltype(&::ucal_set) set;
    decltype(&::ucal_clear) clear;
    decltype(&::ucal_add) add;
    decltype(&::ucal_getHostTimeZone) hostTimeZone;
    decltype(&::ucal_getCanonicalTimeZoneID) canonicalZone;
    decltype(&::ucal_getAttribute) getAttribute;
    decltype(&::ucal_setAttribute) setAttribute;
};

/// The loaded calendar functions, or nullptr when the libraries cannot be opened.
const CalendarFunctions* calendarFunctions();

/// Regular expressions in ICU's syntax, from ICU's second library.
struct RegexFunctions {
    decltype(&::uregex_open) open;
    decltype(&::uregex_clone) clone;
    decltype(&::uregex_close) close;
    decltype(&::uregex_setUText) setUText;
    decltype(&::uregex_find64) find;
    decltype(&::uregex_groupCount) groupCount;
    decltype(&::uregex_start64) start;
    decltype(&::uregex_end64) end;
};

/// The loaded regular-expression functions, or nullptr when the libraries cannot be opened.
const RegexFunctions* regexFunctions();
/// Dates and times written as a locale writes them, from ICU's second library.
struct DateFormatFunctions {
    decltype(&::udatpg_open) openGenerator;
    decltype(&::udatpg_getBestPattern) bestPattern;
    decltype(&::udatpg_close) closeGenerator;
    decltype(&::udat_open) open;
    decltype(&::udat_format) format;
    decltype(&::udat_close) close;
};

/// The loaded formatting functions, or nullptr when the libraries cannot be opened.
const DateFormatFunctions* dateFormatFunctions();

} // namespace ulmar::platform::icu
