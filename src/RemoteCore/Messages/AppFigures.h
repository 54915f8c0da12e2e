#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>

namespace ulmar {

/// The figures by which a peer sorts app rows, whichever record the rows come from: the first
/// three are stored fields, the others are computed from megabyte and kilobyte fields.
template <class T>
concept AppFigures = requires(const T& app) {
    { app.bundlePath } -> std::convertible_to<std::string>;
    { app.name } -> std::convertible_to<std::string>;
    { app.cpu } -> std::convertible_to<double>;
    { app.memoryBytes() } -> std::same_as<double>;
    { app.realBytes() } -> std::same_as<std::optional<double>>;
    { app.privateBytes() } -> std::same_as<std::optional<double>>;
    { app.diskBytesPerSecond() } -> std::same_as<std::optional<double>>;
};

namespace appFigures {

/// A running app's identity among rows: the bundle path, "#" and the pid.
std::string rowID(const std::string& bundlePath, std::int32_t pid);

/// Megabytes of 1048576 bytes, converted before they are multiplied.
constexpr double bytes(std::int64_t megabytes) {
    return static_cast<double>(megabytes) * 1048576.0;
}
constexpr std::optional<double> bytes(std::optional<std::int64_t> megabytes) {
    if (!megabytes) return std::nullopt;
    return bytes(*megabytes);
}
/// Kilobytes of 1024 bytes per second.
constexpr std::optional<double> bytesPerSecond(std::optional<std::int64_t> kilobytesPerSecond) {
    if (!kilobytesPerSecond) return std::nullopt;
    return static_cast<double>(*kilobytesPerSecond) * 1024.0;
}

} // namespace appFigures

} // namespace ulmar
