#pragma once
#include <string>
#include <string_view>

#include "util/bytes.h"

namespace billing {

// Strict conversions; both raise std::runtime_error("Invalid text") on any
// malformed input (lone surrogates, stray or truncated UTF-8, overlong forms,
// encoded surrogates). Zero units inside the text are converted like any other.
std::string wideToUtf8(std::u16string_view text);
std::u16string utf8ToWide(std::string_view text);

// The platform-independent converters. On Linux they are what the two functions
// above use; on Windows the tests hold them against the system's converter.
// The text with every ill-formed part (each maximal subpart of a broken
// sequence, as the Unicode standard recommends) replaced by U+FFFD; valid
// UTF-8 comes back unchanged. For failure texts that must reach the page or a
// dialog whatever bytes they picked up, such as a path that is not UTF-8.
std::string toValidUtf8(std::string_view text);

namespace portable {
std::string wideToUtf8(std::u16string_view text);
std::u16string utf8ToWide(std::string_view text);
}  // namespace portable

std::string hexLower(ByteView bytes);

// SHA-256 of the whole input: "Crypto unavailable" / "Hash failed".
Bytes sha256Digest(ByteView bytes);

// Strict standard-alphabet Base64: "Input too large" past 48,000,000
// characters, "Invalid encoding" for anything else that is wrong.
inline constexpr std::size_t kMaxBase64Chars = 48'000'000;
Bytes decodeBase64(std::string_view text);

}  // namespace billing
