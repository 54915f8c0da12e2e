// Feeds arbitrary standard input to the permission-hook parser.
#include "SessionCore/Permissions/PermissionAsks.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // The size callback answers 42 for any argument, so parsing never reads the file system. An
    // ask that parses must encode, and decoding that text must give back an equal ask.
    auto size42 = [](const std::string&) -> std::optional<std::int64_t> { return 42; };
    if (auto ask = ulmar::PermissionAsks::parse(input, ulmar::Date{1797400000}, size42)) {
        auto text = ulmar::PermissionAsks::encode(*ask);
        if (!text || ulmar::PermissionAsks::decode(*text) != ask) __builtin_trap();
    }
    return 0;
}
