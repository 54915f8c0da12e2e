#include "BrennCore/Updates/Versions.h"

#include "Platform/Text.h"

#include <algorithm>
#include <optional>

namespace ulmar::AppUpdates {

namespace {

constexpr std::size_t digitsRead = 9;

/// A run's first nine characters as a decimal number; nothing unless they are ASCII digits.
std::optional<std::int64_t> readRun(const std::vector<std::string_view>& run) {
    std::int64_t value = 0;
    std::size_t count = std::min(run.size(), digitsRead);
    for (std::size_t i = 0; i < count; ++i) {
        if (run[i].size() != 1 || run[i][0] < '0' || run[i][0] > '9') return std::nullopt;
        value = value * 10 + (run[i][0] - '0');
    }
    return value;
}

bool isAsciiWithoutCarriageReturn(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; });
}

/// Walks the characters (grapheme clusters) of the text, calling `each` with each one.
template <class F> void forEachCharacter(std::string_view text, F&& each) {
    // Plain ASCII is one character per byte (only CR LF joins two), the common case.
    if (isAsciiWithoutCarriageReturn(text)) {
        for (std::size_t i = 0; i < text.size(); ++i)
            each(text.substr(i, 1));
        return;
    }
    for (std::string_view character : text::characters(text))
        each(character);
}

} // namespace

std::vector<std::int64_t> versionNumbers(std::string_view version) {
    std::vector<std::int64_t> numbers;
    std::vector<std::string_view> run;
    auto finishRun = [&] {
        if (run.empty()) return;
        if (auto value = readRun(run)) numbers.push_back(*value);
        run.clear();
    };
    forEachCharacter(version, [&](std::string_view character) {
        std::size_t at = 0;
        char32_t first = text::nextScalar(character, at);
        if (text::isNumber(first)) {
            // Only the first nine characters are read; the rest only lengthen the run.
            if (run.size() < digitsRead) run.push_back(character);
        } else {
            finishRun();
        }
    });
    finishRun();
    return numbers;
}

bool isNewer(std::string_view a, std::string_view b) {
    auto x = versionNumbers(a), y = versionNumbers(b);
    if (x.empty() || y.empty()) return false;
    std::size_t length = std::max(x.size(), y.size());
    for (std::size_t i = 0; i < length; ++i) {
        std::int64_t p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
        if (p != q) return p > q;
    }
    return false;
}

std::string systemText(int major, int minor, int patch) {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

} // namespace ulmar::AppUpdates
