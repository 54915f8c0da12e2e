// A peer's decrypted byte stream through the frame reader, cut into pieces where the input
// says. The reader must hold at most one incomplete frame, return the same frames however the
// stream is cut, and every frame it returns must encode to a body that decodes to itself.
#include "RemoteCore/Channel/TermFrame.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

using namespace ulmar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::size_t step = data[0] % 17 + 1;
    std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

    TermFrameReader whole;
    auto all = whole.feed(stream);

    TermFrameReader pieces;
    std::vector<TermFrame> collected;
    for (std::size_t at = 0; at < stream.size() && !pieces.failed; at += step) {
        for (auto& frame : pieces.feed(stream.substr(at, step)))
            collected.push_back(std::move(frame));
        if (pieces.buffer.size() >= 4 + TermFrame::maxBody + step) __builtin_trap();
    }
    if (whole.failed != pieces.failed) __builtin_trap();
    if (!whole.failed && collected != all) __builtin_trap();
    if (whole.failed && !whole.buffer.empty()) __builtin_trap();

    for (const auto& frame : all) {
        auto encoded = frame.encoded();
        auto again = TermFrame::decode(std::string_view(encoded).substr(4));
        if (!again || !(*again == frame)) __builtin_trap();
    }
    return 0;
}
