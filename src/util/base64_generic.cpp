#include "util/base64_wide.h"

namespace billing {

// No vector unit in use: the portable decoder does it all.
std::size_t decodeBase64Blocks(const unsigned char*, std::size_t, std::uint8_t*, bool&) noexcept { return 0; }

}  // namespace billing
