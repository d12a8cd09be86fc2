#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

namespace billing {

// A failure the user is shown: the error's text is the sentence itself, caught
// and shown only at the event's edge.
[[noreturn]] inline void fail(std::string_view sentence) { throw std::runtime_error(std::string(sentence)); }

}  // namespace billing
