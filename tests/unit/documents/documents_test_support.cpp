/*
 * Encodes bytes as padded standard Base64 for request bodies, turning each three input bytes into
 * four characters.
 */
#include "documents_test_support.h"

#include <cstdint>

namespace billing::test {

std::string base64Of(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The output starts as all padding. A final group of one byte keeps two '=' and a group of two
    // keeps one, because those places are never overwritten.
    std::string out((bytes.size() + 2) / 3 * 4, '=');
    const auto at = [&](std::size_t k) {
        return k < bytes.size() ? static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[k])) : 0u;
    };
    for (std::size_t i = 0, o = 0; i < bytes.size(); i += 3, o += 4) {
        const std::uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        out[o] = alphabet[v >> 18];
        out[o + 1] = alphabet[(v >> 12) & 63];
        if (i + 1 < bytes.size()) out[o + 2] = alphabet[(v >> 6) & 63];
        if (i + 2 < bytes.size()) out[o + 3] = alphabet[v & 63];
    }
    return out;
}

}  // namespace billing::test
