#pragma once
#include <cstddef>
#include <cstdint>

namespace billing {

// The wide part of Base64 decoding, on the machine's vector unit where it has
// one (base64_x86.cpp), else nothing (base64_generic.cpp). Decodes whole
// blocks of 32 characters from the start of `in` (`chars` of them) into 24
// bytes each, storing up to 8 bytes past the last block's end; returns how
// many characters it decoded. A block with a character outside the standard
// alphabet (padding included) is not decoded: `invalid` is set and the
// characters before it are counted.
std::size_t decodeBase64Blocks(const unsigned char* in, std::size_t chars, std::uint8_t* out, bool& invalid) noexcept;

}  // namespace billing
