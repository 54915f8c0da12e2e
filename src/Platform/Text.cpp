/*
 * Loads ICU's C functions at run time from its common and i18n libraries into tables kept for the
 * process, and builds text helpers on them: grapheme segmentation, trimming, splitting, case
 * mapping, NFC normalization, collation and numeric-aware comparison. Each helper asks for its
 * table and, when ICU or a needed symbol is missing, falls back to ASCII rules or fixed code point
 * lists, so results are coarser but still defined. UTF-8 is decoded by decodeScalar; nextScalar
 * and lossyUTF8 turn each invalid byte into one replacement. The ICU paths convert to UTF-16 after
 * a preflight call for the length, work there, and convert back.
 */
#include "Platform/Text.h"

#include "Platform/Icu.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ulmar::platform::icu {

// The file name carries a suffix that ULMAR_ICU_NAME builds from the headers' major version.
// RTLD_NOW resolves everything at load time, and RTLD_LOCAL keeps the symbols out of the global
// namespace, so every lookup goes through dlsym on this handle.
void* openLibrary(const char* base) {
    std::string name = std::string("lib") + base + ".so." ULMAR_ICU_NAME(U_ICU_VERSION_MAJOR_NUM);
    return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// Returns false when the name is not exported; target is then null.
bool resolveSymbol(void* library, const char* name, void*& target) {
    target = dlsym(library, name);
    return target != nullptr;
}

namespace {

// The && chain stops at the first missing symbol, and then the whole table is dropped, so callers
// get either a complete table or null.
std::unique_ptr<Functions> load() {
    void* uc = openLibrary("icuuc");
    if (!uc) return nullptr;
    auto f = std::make_unique<Functions>();
    bool ok = resolve(uc, ULMAR_ICU_NAME(utext_openUTF8), f->openUTF8) &&
              resolve(uc, ULMAR_ICU_NAME(utext_close), f->closeText) &&
              resolve(uc, ULMAR_ICU_NAME(ubrk_open), f->openBreaks) &&
              resolve(uc, ULMAR_ICU_NAME(ubrk_setUText), f->setText) &&
              resolve(uc, ULMAR_ICU_NAME(ubrk_next), f->nextBreak) &&
              resolve(uc, ULMAR_ICU_NAME(ubrk_close), f->closeBreaks) &&
              resolve(uc, ULMAR_ICU_NAME(u_isUWhiteSpace), f->isWhiteSpace) &&
              resolve(uc, ULMAR_ICU_NAME(u_isblank), f->isBlank) &&
              resolve(uc, ULMAR_ICU_NAME(u_charType), f->charType) &&
              resolve(uc, ULMAR_ICU_NAME(u_charDigitValue), f->digitValue) &&
              resolve(uc, ULMAR_ICU_NAME(u_tolower), f->toLower) &&
              resolve(uc, ULMAR_ICU_NAME(u_strToLower), f->stringToLower) &&
              resolve(uc, ULMAR_ICU_NAME(u_strFromUTF8), f->fromUTF8) &&
              resolve(uc, ULMAR_ICU_NAME(u_strToUTF8), f->toUTF8) &&
              resolve(uc, ULMAR_ICU_NAME(unorm2_getNFCInstance), f->nfc) &&
              resolve(uc, ULMAR_ICU_NAME(unorm2_normalize), f->normalize) &&
              resolve(uc, ULMAR_ICU_NAME(u_getIntPropertyValue), f->intProperty) &&
              resolve(uc, ULMAR_ICU_NAME(uloc_getDefault), f->defaultLocale);
    return ok ? std::move(f) : nullptr;
}

std::unique_ptr<CalendarFunctions> loadCalendar() {
    if (!functions()) return nullptr; // the second library needs the first
    // dlopen on a library that is already loaded returns the same handle, so the four i18n loaders
    // share one mapping.
    void* i18n = openLibrary("icui18n");
    if (!i18n) return nullptr;
    auto f = std::make_unique<CalendarFunctions>();
    bool ok = resolve(i18n, ULMAR_ICU_NAME(ucal_open), f->open) &&
              resolve(i18n, ULMAR_ICU_NAME(ucal_close), f->close) &&
              resolve(i18n, ULMAR_ICU_NAME(ucal_setMillis), f->setMillis) &&
              resolve(i18n, ULMAR_ICU_NAME(ucal_getMillis), f->getMillis) &&
              resolve(i18n, ULMAR_ICU_NAME(ucal_get), f->get) &&
              resolve(i18n, ULMAR_ICU_NAME(ucal_set), f->set) &&
              resolve(i18n, ULMAR_ICU_NAME(ucal_clear), f->clear) &&
              resolve(i18n, ULMAR_ICU_NAME(ucal_add), f->add) &&
              resolve(i18n, ULMAR_ICU_NAME(ucal_getHostTimeZone), f->hostTimeZone) &&
              resolve(i18n, ULMAR_ICU_NAME(ucal_getCanonicalTimeZoneID), f->canonicalZone) &&
              resolve(i18n, ULMAR_ICU_NAME(ucal_getAttribute), f->getAttribute) &&
              resolve(i18n, ULMAR_ICU_NAME(ucal_setAttribute), f->setAttribute);
    return ok ? std::move(f) : nullptr;
}

std::unique_ptr<RegexFunctions> loadRegex() {
    if (!functions()) return nullptr; // the second library needs the first
    void* i18n = openLibrary("icui18n");
    if (!i18n) return nullptr;
    auto f = std::make_unique<RegexFunctions>();
    bool ok = resolve(i18n, ULMAR_ICU_NAME(uregex_open), f->open) &&
              resolve(i18n, ULMAR_ICU_NAME(uregex_clone), f->clone) &&
              resolve(i18n, ULMAR_ICU_NAME(uregex_close), f->close) &&
              resolve(i18n, ULMAR_ICU_NAME(uregex_setUText), f->setUText) &&
              resolve(i18n, ULMAR_ICU_NAME(uregex_find64), f->find) &&
              resolve(i18n, ULMAR_ICU_NAME(uregex_groupCount), f->groupCount) &&
              resolve(i18n, ULMAR_ICU_NAME(uregex_start64), f->start) &&
              resolve(i18n, ULMAR_ICU_NAME(uregex_end64), f->end) &&
              resolve(i18n, ULMAR_ICU_NAME(uregex_findNext), f->findNext) &&
              resolve(i18n, ULMAR_ICU_NAME(uregex_setTimeLimit), f->setTimeLimit);
    return ok ? std::move(f) : nullptr;
}

std::unique_ptr<CollationFunctions> loadCollation() {
    if (!functions()) return nullptr; // the second library needs the first
    void* i18n = openLibrary("icui18n");
    if (!i18n) return nullptr;
    auto f = std::make_unique<CollationFunctions>();
    bool ok = resolve(i18n, ULMAR_ICU_NAME(ucol_open), f->open) &&
              resolve(i18n, ULMAR_ICU_NAME(ucol_setAttribute), f->setAttribute) &&
              resolve(i18n, ULMAR_ICU_NAME(ucol_strcollUTF8), f->compareUTF8) &&
              resolve(i18n, ULMAR_ICU_NAME(ucol_close), f->close);
    return ok ? std::move(f) : nullptr;
}

std::unique_ptr<DateFormatFunctions> loadDateFormat() {
    if (!functions()) return nullptr; // the second library needs the first
    void* i18n = openLibrary("icui18n");
    if (!i18n) return nullptr;
    auto f = std::make_unique<DateFormatFunctions>();
    bool ok = resolve(i18n, ULMAR_ICU_NAME(udatpg_open), f->openGenerator) &&
              resolve(i18n, ULMAR_ICU_NAME(udatpg_getBestPattern), f->bestPattern) &&
              resolve(i18n, ULMAR_ICU_NAME(udatpg_close), f->closeGenerator) &&
              resolve(i18n, ULMAR_ICU_NAME(udat_open), f->open) &&
              resolve(i18n, ULMAR_ICU_NAME(udat_format), f->format) &&
              resolve(i18n, ULMAR_ICU_NAME(udat_close), f->close);
    return ok ? std::move(f) : nullptr;
}

} // namespace

// The tables live as long as the process: compiled patterns and formatters kept in statics
// of other files close themselves through them at exit.
const Functions* functions() {
    // A function-local static runs load once, even with concurrent first calls; a failed load
    // stays null for the life of the process and is never retried.
    static const Functions* loaded = load().release();
    return loaded;
}

const CalendarFunctions* calendarFunctions() {
    static const CalendarFunctions* loaded = loadCalendar().release();
    return loaded;
}

const RegexFunctions* regexFunctions() {
    static const RegexFunctions* loaded = loadRegex().release();
    return loaded;
}

const DateFormatFunctions* dateFormatFunctions() {
    static const DateFormatFunctions* loaded = loadDateFormat().release();
    return loaded;
}

const CollationFunctions* collationFunctions() {
    static const CollationFunctions* loaded = loadCollation().release();
    return loaded;
}

} // namespace ulmar::platform::icu

namespace ulmar::text {

namespace {

using platform::icu::Functions;

// Calls `next(end)` with the byte end of each character in turn while it returns true.
template <class F> void forEachCharacterEnd(std::string_view s, F&& next) {
    const Functions* icu = platform::icu::functions();
    if (!icu) { // no ICU: code points stand in for characters
        std::size_t i = 0;
        while (i < s.size()) {
            decodeScalar(s, i); // an invalid byte counts as one character
            if (!next(i)) return;
        }
        return;
    }
    // ICU calls return at once when the status already holds a failure, so one status carries a
    // failed openUTF8 through openBreaks and skips the loop.
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = icu->openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
    // The empty locale selects the root rules for grapheme clusters.
    UBreakIterator* breaks = icu->openBreaks(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_SUCCESS(status)) {
        icu->setText(breaks, ut, &status);
        for (;;) {
            // Over UTF-8 text, UText's native indexes are byte offsets, so each break is a byte
            // end; after setText the iterator sits at 0, so the first call yields the end of the
            // first character.
            int32_t end = icu->nextBreak(breaks);
            if (end == UBRK_DONE || !next(static_cast<std::size_t>(end))) break;
        }
    }
    if (breaks) icu->closeBreaks(breaks);
    if (ut) icu->closeText(ut);
}

// Walks grapheme boundaries; stops after `limit` characters. Returns {count, byte end}.
std::pair<std::size_t, std::size_t> walk(std::string_view s, std::size_t limit) {
    std::size_t count = 0, end = 0;
    // The lambda counts before it tests, so a zero limit needs its own exit or one character would
    // be reported. Example: walk("héllo", 2) sees ends 1 and 3 and returns {2, 3}.
    if (limit == 0) return {0, 0};
    forEachCharacterEnd(s, [&](std::size_t next) {
        end = next;
        return ++count < limit;
    });
    return {count, end};
}

bool isBlank(char32_t c) {
    // ASCII blanks are only space and tab; without ICU, U+00A0 is the only blank above ASCII.
    if (c < 0x80) return c == ' ' || c == '\t';
    const Functions* icu = platform::icu::functions();
    return icu ? icu->isBlank(static_cast<UChar32>(c)) : c == 0xa0;
}

// Removes the code points at both ends for which `drop` holds.
template <class P> std::string_view trimmedWhere(std::string_view utf8, P&& drop) {
    // Leading pass: decodes forward and moves begin past each dropped code point.
    std::size_t begin = 0;
    while (begin < utf8.size()) {
        std::size_t next = begin;
        if (!drop(nextScalar(utf8, next))) break;
        begin = next;
    }
    std::size_t end = utf8.size();
    while (end > begin) {
        std::size_t start = end - 1; // back up to the start of the last sequence
        // Steps back over at most three continuation bytes, the longest tail a sequence can have.
        while (start > begin && (static_cast<unsigned char>(utf8[start]) & 0xc0) == 0x80 &&
               end - start < 4)
            --start;
        std::size_t probe = start;
        char32_t c = nextScalar(utf8, probe);
        // A decode that does not end exactly at end means those bytes are not one valid sequence,
        // so trimming stops there.
        if (probe != end || !drop(c)) break;
        end = start;
    }
    return utf8.substr(begin, end - begin);
}

// The value of a decimal digit of any script, or -1.
int digitValue(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9' ? static_cast<int>(c - '0') : -1;
    const Functions* icu = platform::icu::functions();
    // Without ICU, non-ASCII digits count as no digit, so compareNumeric compares them as plain
    // code points.
    return icu ? icu->digitValue(static_cast<UChar32>(c)) : -1;
}

// One run of digits, as its digit values without leading zeros; `i` moves past the run.
std::vector<int> digitRun(std::string_view s, std::size_t& i) {
    std::vector<int> digits;
    while (i < s.size()) {
        std::size_t next = i;
        int value = digitValue(nextScalar(s, next));
        if (value < 0) break;
        // Example: the digits 0 0 4 2 give {4, 2}, and a run of zeros gives an empty vector, so
        // 007 and 7 compare equal as numbers.
        if (value != 0 || !digits.empty()) digits.push_back(value);
        i = next;
    }
    return digits;
}

// Encodes one scalar in one to four bytes chosen by its range, with no checks. Example: U+00E9
// gives 0xC3 (0xC0 | 3), then 0xA9 (0x80 | 0x29).
void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
}

} // namespace

bool isWhiteSpace(char32_t c) {
    // ASCII white space is space and tab through carriage return; without ICU, only U+0085 and
    // U+00A0 are added above ASCII.
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0d);
    const Functions* icu = platform::icu::functions();
    return icu ? icu->isWhiteSpace(static_cast<UChar32>(c)) : c == 0x85 || c == 0xa0;
}

bool isControlOrFormat(char32_t c) {
    // C0 controls, DEL and the C1 range U+0080 to U+009F are answered without ICU.
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;
    // What is left below U+00A0 is printable ASCII, which holds no format characters.
    if (c < 0xa0) return false;
    if (const Functions* icu = platform::icu::functions())
        return icu->charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR;
    // Without ICU: the format characters that turn up in text.
    return c == 0xad || c == 0x61c || c == 0x180e || (c >= 0x200b && c <= 0x200f) ||
           (c >= 0x202a && c <= 0x202e) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0x2066 && c <= 0x206f) || c == 0xfeff || (c >= 0xfff9 && c <= 0xfffb);
}

std::string canonical(std::string_view utf8) {
    const Functions* icu = platform::icu::functions();
    bool ascii = std::all_of(utf8.begin(), utf8.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Pure ASCII is already NFC. The cap keeps every length within int32: lossyUTF8 at most
    // triples the input, and three quarters of INT32_MAX still fits.
    if (ascii || !icu || utf8.size() > static_cast<std::size_t>(INT32_MAX / 4))
        return lossyUTF8(utf8);
    std::string valid = lossyUTF8(utf8);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // Preflight: with no buffer ICU reports the needed UTF-16 length together with
    // U_BUFFER_OVERFLOW_ERROR, which is expected here and not a failure.
    icu->fromUTF8(nullptr, 0, &length, valid.data(), static_cast<int32_t>(valid.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return valid;
    std::u16string wide(static_cast<std::size_t>(length), u'\0');
    // Reset, because ICU calls do nothing when handed a failure status.
    status = U_ZERO_ERROR;
    icu->fromUTF8(wide.data(), length, nullptr, valid.data(), static_cast<int32_t>(valid.size()),
                  &status);
    const UNormalizer2* nfc = U_SUCCESS(status) ? icu->nfc(&status) : nullptr;
    if (!nfc || U_FAILURE(status)) return valid;
    // Composition never makes a text longer than its decomposed form, at most three times.
    std::u16string composed(wide.size() * 3 + 1, u'\0');
    int32_t composedLength = icu->normalize(nfc, wide.data(), length, composed.data(),
                                            static_cast<int32_t>(composed.size()), &status);
    // Every ICU failure on this path returns the repaired but uncomposed text rather than nothing.
    if (U_FAILURE(status)) return valid;
    // A UTF-16 unit needs at most three UTF-8 bytes (a surrogate pair of two units needs four), so
    // three bytes per unit always suffice.
    std::string out(static_cast<std::size_t>(composedLength) * 3, '\0');
    int32_t outLength = 0;
    icu->toUTF8(out.data(), static_cast<int32_t>(out.size()), &outLength, composed.data(),
                composedLength, &status);
    if (U_FAILURE(status)) return valid;
    out.resize(static_cast<std::size_t>(outLength));
    return out;
}

// An invalid byte decodes as replacementCharacter and advances index by one, so callers' loops
// always move forward.
char32_t nextScalar(std::string_view utf8, std::size_t& index) {
    return decodeScalar(utf8, index).value_or(replacementCharacter);
}

// A non-ASCII scalar counts when its general category is a letter, mark or number; without ICU
// every non-ASCII scalar is false.
bool isAlphanumeric(char32_t scalar) {
    if (scalar < 0x80)
        return (scalar >= '0' && scalar <= '9') || (scalar >= 'a' && scalar <= 'z') ||
               (scalar >= 'A' && scalar <= 'Z');
    const Functions* icu = platform::icu::functions();
    if (!icu) return false;
    return (U_MASK(icu->charType(static_cast<UChar32>(scalar))) &
            (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

namespace {
// False when ICU is missing, so the non-ASCII branches of isNumeric and isPunctuation then reject
// everything.
bool inCategories(char32_t scalar, std::uint32_t mask) {
    const Functions* icu = platform::icu::functions();
    return icu && (U_MASK(icu->charType(static_cast<UChar32>(scalar))) & mask) != 0;
}
} // namespace

bool isNumeric(char32_t scalar) {
    if (scalar < 0x80) return scalar >= '0' && scalar <= '9';
    return inCategories(scalar, U_GC_N_MASK);
}

bool isPunctuation(char32_t scalar) {
    // The ASCII list holds the characters of the punctuation categories; $ + < = > ^ ` | ~ are
    // symbols in Unicode and are left out, which matches the ICU test used above ASCII.
    if (scalar < 0x80)
        return scalar != 0 &&
               std::string_view("!\"#%&'()*,-./:;?@[\\]_{}").find(static_cast<char>(scalar)) !=
                   std::string_view::npos;
    return inCategories(scalar, U_GC_P_MASK);
}

// Tests the Numeric_Type property instead of the category, so characters with a numeric value
// outside the N categories, such as CJK number ideographs, count too.
bool isNumber(char32_t scalar) {
    if (scalar < 0x80) return scalar >= '0' && scalar <= '9';
    const Functions* icu = platform::icu::functions();
    if (!icu) return false;
    return icu->intProperty(static_cast<UChar32>(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Only category Nd, narrower than isNumeric, which also takes letter numbers and other numbers
// such as Roman numerals and fractions.
bool isDecimalDigit(char32_t scalar) {
    if (scalar < 0x80) return scalar >= '0' && scalar <= '9';
    const Functions* icu = platform::icu::functions();
    return icu && icu->charType(static_cast<UChar32>(scalar)) == U_DECIMAL_DIGIT_NUMBER;
}

int compareLocalizedCaseInsensitive(std::string_view a, std::string_view b) {
    const Functions* icu = platform::icu::functions();
    const auto* collation = platform::icu::collationFunctions();
    if (icu && collation) {
        // One collator per thread: ICU collators may not be shared between threads.
        struct Collator {
            const platform::icu::CollationFunctions* functions;
            UCollator* collator = nullptr;
            ~Collator() {
                if (collator) functions->close(collator);
            }
        };
        // Built on the thread's first call. If opening fails, it stays null and the next call
        // tries again, using the fallback below meanwhile.
        thread_local Collator local{collation};
        if (!local.collator) {
            UErrorCode status = U_ZERO_ERROR;
            // Without a language setting (the C locale) people still expect dictionary order.
            std::string_view locale = icu->defaultLocale();
            local.collator =
                collation->open(locale.ends_with("POSIX") ? "" : locale.data(), &status);
            if (U_FAILURE(status)) local.collator = nullptr;
            if (local.collator)
                collation->setAttribute(local.collator, UCOL_STRENGTH, UCOL_SECONDARY, &status);
        }
        if (local.collator) {
            UErrorCode status = U_ZERO_ERROR;
            auto order =
                collation->compareUTF8(local.collator, a.data(), static_cast<int32_t>(a.size()),
                                       b.data(), static_cast<int32_t>(b.size()), &status);
            if (U_SUCCESS(status)) return order == UCOL_LESS ? -1 : order == UCOL_GREATER ? 1 : 0;
        }
    }
    // Without ICU or a collator, the simply lowercased texts are compared by bytes, which for
    // valid UTF-8 is code point order.
    std::string x = lowercased(a), y = lowercased(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// Digit runs are compared by length and then digit by digit, so numbers of any size compare
// without overflow. Example: a10 against a9: the a's match, then the runs {1,0} and {9} differ in
// length, so the result is 1.
int compareNumeric(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        std::size_t nextI = i, nextJ = j;
        char32_t ca = nextScalar(a, nextI), cb = nextScalar(b, nextJ);
        if (digitValue(ca) >= 0 && digitValue(cb) >= 0) {
            auto runA = digitRun(a, i), runB = digitRun(b, j);
            if (runA.size() != runB.size()) return runA.size() < runB.size() ? -1 : 1;
            if (runA != runB) return runA < runB ? -1 : 1;
            continue;
        }
        // Outside digit runs scalars compare by code point; all invalid bytes become the same
        // replacement and so tie.
        if (ca != cb) return ca < cb ? -1 : 1;
        i = nextI;
        j = nextJ;
    }
    // When one text is a prefix of the other, the longer one is greater.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

// Requires i < s.size(). Returns the scalar and moves i past its sequence, or returns nullopt and
// moves i by one byte.
std::optional<char32_t> decodeScalar(std::string_view s, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    // The lead byte's high bits give the length: 110xxxxx means two bytes, 1110xxxx three and
    // 11110xxx four; continuation bytes and 0xF8 and above are invalid leads.
    std::size_t length = (lead >> 5) == 0x6    ? 2
                         : (lead >> 4) == 0xe  ? 3
                         : (lead >> 3) == 0x1e ? 4
                                               : 0;
    bool ok = length > 0 && i + length <= s.size();
    // 0x7f >> length keeps the lead's 5, 4 or 3 payload bits. Example: C3 A9 gives 0x03, then
    // (0x03 << 6) | 0x29 = 0xE9.
    char32_t c = ok ? lead & (0x7f >> length) : 0;
    // Each following byte must match 10xxxxxx; the loop stops at the first that does not.
    for (std::size_t k = 1; ok && k < length; ++k) {
        ok = (byte(i + k) & 0xc0) == 0x80;
        c = (c << 6) | (byte(i + k) & 0x3f);
    }
    // The smallest value each length may encode; C0 80 decodes to 0, below 0x80, and is rejected
    // as overlong.
    static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
    ok = ok && c >= least[length] && c <= 0x10ffff && !(c >= 0xd800 && c <= 0xdfff);
    if (!ok) {
        // Only the lead byte is consumed, so the next call resumes at the following byte.
        ++i;
        return std::nullopt;
    }
    i += length;
    return c;
}

// Copies valid sequences byte for byte and writes a three-byte replacement for each invalid byte,
// so the output can be up to three times the input.
std::string lossyUTF8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t start = i;
        if (!decodeScalar(bytes, i))
            text += "\xEF\xBF\xBD";
        else
            text.append(bytes, start, i - start);
    }
    return text;
}

std::size_t characterCount(std::string_view utf8) {
    // Bytes bound characters from above, so this limit never stops the walk early.
    return walk(utf8, utf8.size()).first;
}

std::string_view prefix(std::string_view utf8, std::size_t limit) {
    // A character takes at least one byte, so short texts need no segmentation.
    if (utf8.size() <= limit) return utf8;
    return utf8.substr(0, walk(utf8, limit).second);
}

std::string_view trimmed(std::string_view utf8) {
    return trimmedWhere(utf8, isWhiteSpace);
}

std::string_view trimmedSpaces(std::string_view utf8) {
    return trimmedWhere(utf8, isBlank);
}

// Runs of white space yield no empty pieces, and white space at either end is dropped.
std::vector<std::string_view> splitAtWhiteSpace(std::string_view utf8) {
    std::vector<std::string_view> pieces;
    std::size_t i = 0, start = 0;
    while (i < utf8.size()) {
        std::size_t at = i;
        if (isWhiteSpace(nextScalar(utf8, i))) {
            if (at > start) pieces.push_back(utf8.substr(start, at - start));
            start = i;
        }
    }
    if (utf8.size() > start) pieces.push_back(utf8.substr(start));
    return pieces;
}

// Empty pieces are dropped: "a,,b," split at ',' gives {"a", "b"}.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        auto end = text.find(separator);
        auto piece = text.substr(0, end);
        if (!piece.empty()) pieces.push_back(piece);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return pieces;
}

// The views point into the caller's text. Without ICU each piece is one code point or one invalid
// byte; if ICU fails to open the text, the result is empty.
std::vector<std::string_view> characters(std::string_view utf8) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    forEachCharacterEnd(utf8, [&](std::size_t end) {
        result.push_back(utf8.substr(start, end - start));
        start = end;
        return true;
    });
    return result;
}

namespace {

/// The text in UTF-16, lower-cased by the rules of the user's locale; nothing when ICU cannot.
std::optional<std::u16string> lowercasedInLocale(const Functions& icu, std::string_view utf8) {
    std::string valid = lossyUTF8(utf8);
    // Same cap as in canonical: even tripled by lossyUTF8, the length fits int32.
    if (valid.size() > static_cast<std::size_t>(INT32_MAX / 4)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    icu.fromUTF8(nullptr, 0, &length, valid.data(), static_cast<int32_t>(valid.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    std::u16string wide(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    icu.fromUTF8(wide.data(), length, nullptr, valid.data(), static_cast<int32_t>(valid.size()),
                 &status);
    if (U_FAILURE(status)) return std::nullopt;
    const char* locale = icu.defaultLocale();
    // Full case mapping may lengthen a text, at most threefold.
    std::u16string lower(wide.size() * 3 + 1, u'\0');
    int32_t lowerLength = icu.stringToLower(lower.data(), static_cast<int32_t>(lower.size()),
                                            wide.data(), length, locale, &status);
    if (U_FAILURE(status)) return std::nullopt;
    lower.resize(static_cast<std::size_t>(lowerLength));
    return lower;
}

} // namespace

// Both sides go through the same locale mapping and then a UTF-16 substring search; if either
// conversion fails, both fall back to the simple per-code-point mapping.
bool containsCaseInsensitive(std::string_view text, std::string_view part) {
    if (part.empty()) return true;
    if (const Functions* icu = platform::icu::functions()) {
        auto haystack = lowercasedInLocale(*icu, text);
        auto needle = lowercasedInLocale(*icu, part);
        if (haystack && needle) return haystack->find(*needle) != std::u16string::npos;
    }
    return lowercased(text).find(lowercased(part)) != std::string::npos;
}

// A one-to-one mapping per code point, so the count of code points never changes; invalid bytes
// come out as the replacement's encoding.
std::string lowercased(std::string_view utf8) {
    const Functions* icu = platform::icu::functions();
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = nextScalar(utf8, i);
        if (c < 0x80)
            c = c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
        else if (icu)
            c = static_cast<char32_t>(icu->toLower(static_cast<UChar32>(c)));
        appendUTF8(out, c);
    }
    return out;
}

std::string fullyLowercased(std::string_view utf8) {
    const Functions* icu = platform::icu::functions();
    std::string valid = lossyUTF8(utf8);
    bool ascii = std::all_of(valid.begin(), valid.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Pure ASCII lowers the same way under both mappings, so ICU is skipped.
    if (!icu || ascii) return lowercased(valid);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    icu->fromUTF8(nullptr, 0, &length, valid.data(), static_cast<int32_t>(valid.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return lowercased(valid);
    std::u16string source(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    icu->fromUTF8(source.data(), length, nullptr, valid.data(), static_cast<int32_t>(valid.size()),
                  &status);
    if (U_FAILURE(status)) return lowercased(valid);
    // Full mappings may grow the text (U+0130 becomes two units); the root locale, so no
    // Turkish or Lithuanian rules apply.
    std::u16string lower(source.size() * 3 + 4, u'\0');
    status = U_ZERO_ERROR;
    int32_t lowerLength = icu->stringToLower(lower.data(), static_cast<int32_t>(lower.size()),
                                             source.data(), length, "", &status);
    if (U_FAILURE(status)) return lowercased(valid);
    // Three bytes per UTF-16 unit, as in canonical.
    std::string out(static_cast<std::size_t>(lowerLength) * 3, '\0');
    int32_t outLength = 0;
    status = U_ZERO_ERROR;
    icu->toUTF8(out.data(), static_cast<int32_t>(out.size()), &outLength, lower.data(), lowerLength,
                &status);
    // Each failure falls back to the simple mapping of the repaired text.
    if (U_FAILURE(status)) return lowercased(valid);
    out.resize(static_cast<std::size_t>(outLength));
    return out;
}

namespace {

/// The user's collation locale from the environment; the C locale sorts like the root one
/// (ICU would take it for a locale that orders by code point).
std::string collationLocale() {
    // The first variable that is set and non-empty wins, in POSIX precedence. Example:
    // de_DE.UTF-8@euro becomes de_DE, and C.UTF-8 becomes C and then the empty root locale.
    for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string locale(value);
        locale = locale.substr(0, locale.find_first_of(".@"));
        return locale == "C" || locale == "POSIX" ? "" : locale;
    }
    return "";
}

} // namespace

int compareLocalizedStandard(std::string_view a, std::string_view b) {
    // One collator per thread: a collator may not be used by two threads at once.
    struct Collator {
        const platform::icu::CollationFunctions* icu = platform::icu::collationFunctions();
        UCollator* collator = nullptr;
        Collator() {
            if (!icu) return;
            UErrorCode status = U_ZERO_ERROR;
            collator = icu->open(collationLocale().c_str(), &status);
            if (U_FAILURE(status)) collator = nullptr;
            if (!collator) return;
            // Numeric collation orders digit runs by value, so file9 sorts before file10.
            icu->setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
            icu->setAttribute(collator, UCOL_STRENGTH, UCOL_SECONDARY, &status);
        }
        ~Collator() {
            if (collator) icu->close(collator);
        }
    };
    // Constructed once per thread; if opening failed, the collator stays null for that thread and
    // every call there uses the fallback.
    thread_local Collator collator;
    // Example of the final tie-break: a and A tie at secondary strength, then compareNumeric sees
    // 'A' (0x41) before 'a' (0x61), so A sorts first.
    int order = 0;
    if (collator.collator) {
        UErrorCode status = U_ZERO_ERROR;
        UCollationResult result =
            collator.icu->compareUTF8(collator.collator, a.data(), static_cast<int32_t>(a.size()),
                                      b.data(), static_cast<int32_t>(b.size()), &status);
        if (U_SUCCESS(status)) order = result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
    } else {
        // The fallback still orders digit runs by value, through compareNumeric on the simply
        // lowercased texts.
        order = compareNumeric(lowercased(a), lowercased(b));
    }
    // Names equal to the collator still get one fixed order.
    return order != 0 ? order : compareNumeric(a, b);
}

// Two lowercase digits per byte, high nibble first: 0xA7 gives a7.
std::string hex(std::span<const std::byte> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::byte b : bytes) {
        text.push_back(digits[std::to_integer<unsigned>(b) >> 4]);
        text.push_back(digits[std::to_integer<unsigned>(b) & 0xf]);
    }
    return text;
}

std::string isolated(std::string_view text) {
    // Wraps the text in U+2068 and U+2069, the Unicode first-strong isolate and
    // pop-directional-isolate marks, so its direction does not spill into the surrounding text.
    return "\u2068" + std::string(text) + "\u2069";
}

// Single quotes make every byte literal in a POSIX shell; an embedded quote closes the string,
// adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
std::string shellQuoted(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted.push_back(c);
    }
    return quoted + "'";
}

} // namespace ulmar::text
