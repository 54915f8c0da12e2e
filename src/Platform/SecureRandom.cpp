/*
 * Fills buffers from the kernel's getrandom, and builds version-4 UUID text from 16 such bytes.
 */
#include "Platform/SecureRandom.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <sys/random.h>

namespace ulmar::platform {

void secureRandomBytes(std::span<std::byte> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        // getrandom may return fewer bytes than asked, so the loop continues until the buffer is
        // full. EINTR is retried; any other error aborts.
        ssize_t got = getrandom(buffer.data() + filled, buffer.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            std::abort();
        }
        filled += static_cast<std::size_t>(got);
    }
}

std::string newUUID() {
    std::array<std::byte, 16> bytes;
    secureRandomBytes(bytes);
    // These lines set the version nibble 4 in byte 6 and the variant bits 10 in byte 8. Dashes
    // before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 form.
    bytes[6] = (bytes[6] & std::byte{0x0f}) | std::byte{0x40};
    bytes[8] = (bytes[8] & std::byte{0x3f}) | std::byte{0x80};
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        auto value = std::to_integer<unsigned>(bytes[i]);
        text.push_back(digits[value >> 4]);
        text.push_back(digits[value & 0xf]);
    }
    return text;
}

} // namespace ulmar::platform
