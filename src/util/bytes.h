#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace billing {

// File contents, decrypted data and print data all travel as one contiguous buffer.
using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

}  // namespace billing
