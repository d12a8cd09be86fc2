/*
 * Decodes Base64 in whole 32-character blocks with AVX2, leaving any tail, and all work on
 * processors without AVX2, to the caller. The result is the count of characters consumed, a
 * multiple of 32, and each block writes 24 bytes at three quarters of its input offset. A block
 * holding a character outside the alphabet sets `invalid` and is not counted.
 */
#include <immintrin.h>

#include "util/base64_wide.h"

namespace billing {
namespace {

// 32 characters at a time with AVX2: classify each by its two nibbles (a
// character is in the alphabet when the two look-ups share no bit), shift it
// to its six-bit value, then pack four values into three bytes and close the
// gaps. The look-up tables are the well-known ones for the standard alphabet.
[[gnu::target("avx2")]] std::size_t decodeWithAvx2(const unsigned char* in, std::size_t chars, std::uint8_t* out,
                                                    bool& invalid) noexcept {
    const __m256i lowLookup = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                               0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                               0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i highLookup = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                                0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                                0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i shiftLookup = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                                 -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i slash = _mm256_set1_epi8(0x2F);
    const __m256i pairWeights = _mm256_set1_epi32(0x01400140);
    const __m256i quadWeights = _mm256_set1_epi32(0x00011000);
    const __m256i byteOrder = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4,
                                               10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i laneOrder = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, -1, -1);

    std::size_t done = 0;
    // With 70 characters this runs twice and returns 64, leaving 6.
    for (; chars - done >= 32; done += 32) {
        const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done));
        const __m256i highNibbles = _mm256_and_si256(_mm256_srli_epi32(text, 4), slash);
        const __m256i low = _mm256_shuffle_epi8(lowLookup, _mm256_and_si256(text, slash));
        const __m256i high = _mm256_shuffle_epi8(highLookup, highNibbles);
        // testz is 1 only when no byte position has a bit set in both look-ups, so every character
        // of the block is valid.
        if (!_mm256_testz_si256(low, high)) {
            invalid = true;
            return done;
        }
        const __m256i shift =
            _mm256_shuffle_epi8(shiftLookup, _mm256_add_epi8(_mm256_cmpeq_epi8(text, slash), highNibbles));
        const __m256i values = _mm256_add_epi8(text, shift);
        // maddubs sums weighted neighbouring bytes into 16-bit lanes; madd sums weighted
        // neighbouring 16-bit lanes into 32-bit lanes, one per four characters.
        const __m256i pairs = _mm256_maddubs_epi16(values, pairWeights);
        const __m256i quads = _mm256_madd_epi16(pairs, quadWeights);
        // Within each 128-bit half the byte shuffle keeps 12 bytes; the lane permute then joins
        // both halves into the first 24.
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(quads, byteOrder), laneOrder);
        // After 64 characters the output offset is 48.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done / 4 * 3), packed);
    }
    return done;
}

bool hasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

}  // namespace

std::size_t decodeBase64Blocks(const unsigned char* in, std::size_t chars, std::uint8_t* out, bool& invalid) noexcept {
    // Checked once, on the first call.
    static const bool wide = hasAvx2();
    return wide ? decodeWithAvx2(in, chars, out, invalid) : 0;
}

}  // namespace billing
