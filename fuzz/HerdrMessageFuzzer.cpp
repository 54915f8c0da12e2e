// The herdr host's byte stream through the client's reader: lines split at any read boundary,
// messages of every kind, events patching the table. The published list must stay sorted with
// one terminal per address, and nothing may crash or grow past the reader's limits.
#include "SessionCore/Herdr/HerdrSource.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

using namespace ulmar;

namespace {

void check(const HerdrSource::Terminals& list) {
    if (!std::is_sorted(list.begin(), list.end(), HerdrTerminal::precedes)) __builtin_trap();
    std::set<std::string_view> addresses;
    for (const auto& t : list)
        if (!addresses.insert(t.address).second || t.brenn == std::nullopt) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses how the rest arrives: reads of 1 to 64 bytes.
    std::size_t chunk = data[0] % 64 + 1;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    HerdrSource source("/nonexistent/herdr.sock");
    source.onChange = check;
    for (std::size_t at = 0; at < input.size(); at += chunk)
        if (!source.receive(input.substr(at, chunk))) break;
    check(source.current());
    return 0;
}
