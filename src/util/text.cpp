/*
 * Hex-encodes bytes in lowercase, two characters per byte, high nibble first.
 */
#include "util/text.h"

namespace billing {

std::string hexLower(ByteView bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(bytes.size() * 2, '\0');
    char* p = out.data();
    for (std::uint8_t b : bytes) {
        *p++ = kDigits[b >> 4];
        *p++ = kDigits[b & 0x0f];
    }
    return out;
}

}  // namespace billing
