#include "Platform/Text.h"

#include "Platform/Icu.h"

#include <algorithm>
#include <dlfcn.h>
#include <memory>
#include <mutex>

namespace ulmar::platform::icu {

#define ULMAR_ICU_TEXT(x) #x
#define ULMAR_ICU_NAME(x) ULMAR_ICU_TEXT(x)
#define ULMAR_ICU_LIBRARY(lib) "lib" lib ".so." ULMAR_ICU_NAME(U_ICU_VERSION_MAJOR_NUM)

namespace {

template <class F> bool resolve(void* library, const char* name, F& target) {
    target = reinterpret_cast<F>(dlsym(library, name));
    return target != nullptr;
}

std::unique_ptr<Functions> load() {
    void* uc = dlopen(ULMAR_ICU_LIBRARY("icuuc"), RTLD_NOW | RTLD_LOCAL);
    if (!uc) return nullptr;
    auto f = std::make_unique<Functions>();
    bool ok = resolve(uc, ULMAR_ICU_NAME(utext_openUTF8), f->openUTF8) &&
              resolve(uc, ULMAR_ICU_NAME(utext_close), f->closeText) &&
              resolve(uc, ULMAR_ICU_NAME(ubrk_open), f->openBreaks) &&
              resolve(uc, ULMAR_ICU_NAME(ubrk_setUText), f->setText) &&
              resolve(uc, ULMAR_ICU_NAME(ubrk_next), f->nextBreak) &&
              resolve(uc, ULMAR_ICU_NAME(ubrk_close), f->closeBreaks) &&
              resolve(uc, ULMAR_ICU_NAME(u_isUWhiteSpace), f->isWhiteSpace) &&
              resolve(uc, ULMAR_ICU_NAME(u_tolower), f->toLower);
    return ok ? std::move(f) : nullptr;
}

} // namespace

const Functions* functions() {
    static const std::unique_ptr<Functions> loaded = load();
    return loaded.get();
}

} // namespace ulmar::platform::icu

namespace ulmar::text {

namespace {

using platform::icu::Functions;

// Decodes one UTF-8 sequence at `i`; returns the code point (U+FFFD for a bad byte) and advances.
char32_t decodeAt(std::string_view s, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
    if (length == 0 || i + length > s.size()) {
        ++i;
        return lead < 0x80 ? lead : 0xfffd;
    }
    char32_t c = length == 1 ? lead : lead & (0x7f >> length);
    for (int k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80) {
            ++i;
            return 0xfffd;
        }
        c = (c << 6) | (byte(i + k) & 0x3f);
    }
    i += length;
    return c;
}

// Walks grapheme boundaries; stops after `limit` characters. Returns {count, byte end}.
std::pair<std::size_t, std::size_t> walk(std::string_view s, std::size_t limit) {
    const Functions* icu = platform::icu::functions();
    if (!icu) { // no ICU: code points stand in for characters
        std::size_t count = 0, i = 0;
        while (i < s.size() && count < limit) {
            decodeAt(s, i);
            ++count;
        }
        return {count, i};
    }
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = icu->openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
    UBreakIterator* breaks = icu->openBreaks(UBRK_CHARACTER, "", nullptr, 0, &status);
    std::size_t count = 0, end = 0;
    if (U_SUCCESS(status)) {
        icu->setText(breaks, ut, &status);
        while (count < limit) {
            int32_t next = icu->nextBreak(breaks);
            if (next == UBRK_DONE) break;
            ++count;
            end = static_cast<std::size_t>(next);
        }
    }
    if (breaks) icu->closeBreaks(breaks);
    if (ut) icu->closeText(ut);
    return {count, end};
}

bool isWhiteSpace(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0d);
    const Functions* icu = platform::icu::functions();
    return icu ? icu->isWhiteSpace(static_cast<UChar32>(c)) : c == 0x85 || c == 0xa0;
}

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

// Re-encodes every code point, so bad bytes, overlong forms and surrogates come out as U+FFFD.
template <class Map> std::string recoded(std::string_view s, Map map) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t start = i;
        char32_t c = decodeAt(s, i);
        bool overlong = (i - start == 2 && c < 0x80) || (i - start == 3 && c < 0x800) ||
                        (i - start == 4 && c < 0x10000);
        if (overlong || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff) c = 0xfffd;
        appendUTF8(out, map(c));
    }
    return out;
}

} // namespace

std::size_t characterCount(std::string_view utf8) {
    return walk(utf8, utf8.size()).first;
}

std::string_view prefix(std::string_view utf8, std::size_t limit) {
    // A character takes at least one byte, so short texts need no segmentation.
    if (utf8.size() <= limit) return utf8;
    return utf8.substr(0, walk(utf8, limit).second);
}

std::string_view trimmed(std::string_view utf8) {
    std::size_t begin = 0;
    while (begin < utf8.size()) {
        std::size_t next = begin;
        if (!isWhiteSpace(decodeAt(utf8, next))) break;
        begin = next;
    }
    std::size_t end = utf8.size();
    while (end > begin) {
        std::size_t start = end - 1; // back up to the start of the last sequence
        while (start > begin && (static_cast<unsigned char>(utf8[start]) & 0xc0) == 0x80 &&
               end - start < 4)
            --start;
        std::size_t probe = start;
        char32_t c = decodeAt(utf8, probe);
        if (probe != end || !isWhiteSpace(c)) break;
        end = start;
    }
    return utf8.substr(begin, end - begin);
}

std::string validUTF8(std::string_view bytes) {
    bool ascii = std::all_of(bytes.begin(), bytes.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return std::string(bytes);
    return recoded(bytes, [](char32_t c) { return c; });
}

std::string lowercased(std::string_view utf8) {
    const Functions* icu = platform::icu::functions();
    return recoded(utf8, [icu](char32_t c) -> char32_t {
        if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
        return icu ? static_cast<char32_t>(icu->toLower(static_cast<UChar32>(c))) : c;
    });
}

} // namespace ulmar::text
