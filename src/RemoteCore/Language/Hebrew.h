#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ulmar::Hebrew {

/// U+200F RIGHT-TO-LEFT MARK.
inline constexpr std::string_view rightToLeftMark = "\u200F";

/// True when any scalar of the text lies in the Hebrew block (U+0590 to U+05FF).
bool contains(std::string_view text);

/// The text with U+200F in front when it holds Hebrew but would start left to right;
/// unchanged when it is empty, starts with a Hebrew scalar or the mark, or holds no Hebrew.
std::string markRightToLeft(std::string_view text);

/// The Russian texts of the disk-usage advice and the cleanup catalogue with their Hebrew
/// forms; built once, on first use.
const std::unordered_map<std::string_view, std::string_view>& russianTable();

/// Keys of the table that also translate a text they begin (a list of names follows them).
inline constexpr std::array<std::string_view, 2> russianPrefixes = {
    "Скачанные образы симулятора, уже установлены: ",
    "Скачанные образы симулятора, не установлены: "};

/// The Hebrew form of a Russian text: an exact key of the table, a running-program text, or
/// a text that begins with one of the prefixes. Nothing when none of these covers it.
std::optional<std::string> fromRussian(std::optional<std::string_view> russian);

} // namespace ulmar::Hebrew
