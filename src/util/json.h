#pragma once
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace billing {

using Json = nlohmann::json;

// Far deeper than anything the page or a bundle holds, and shallow enough that
// copying, comparing or serialising a value (all recursive) stays well inside
// any thread's stack, a worker's included.
inline constexpr std::size_t kMaxJsonDepth = 256;

inline constexpr std::string_view kJsonTooDeepMessage = "JSON text is nested deeper than 256 levels";
static_assert(kMaxJsonDepth == 256, "the message names the bound");

// Strict parsing: one value and nothing but white space after it, no comments.
// Malformed text raises the library's own exceptions (parse_error, or
// out_of_range for a number too large); arrays and objects nested deeper than
// kMaxJsonDepth raise std::runtime_error(kJsonTooDeepMessage) as soon as the
// parser reaches that depth, before the rest of the text is read.
Json parseJson(std::string_view text);

}  // namespace billing
