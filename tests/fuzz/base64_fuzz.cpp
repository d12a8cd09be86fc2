// Base64 against a decoder written straight from the rules, one character at
// a time, with none of the fast decoder's tables or chunking.
#include <optional>
#include <stdexcept>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "util/text.h"

namespace {

using billing::Bytes;

// The standard Base64 alphabet, where a character's index is its six-bit value; '=' is left out
// and handled separately.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns nullopt to mean the input is refused. The accumulator collects six bits per character,
// and pending counts the bits not yet emitted. For "TQ==": T is 19 and Q is 16, so the accumulator
// becomes 1232 with 12 bits pending. The byte (1232>>4)&0xFF = 77 is emitted and 4 bits remain.
// Those bits are zero, so the result is one byte.
std::optional<Bytes> decodeByTheRules(std::string_view text) {
    Bytes out;
    std::uint32_t accumulator = 0;
    int pending = 0;
    int paddingCount = 0;
    bool padding = false;
    for (char c : text) {
        if (c == '=') {
            // A third '=' is refused here, and any alphabet character after an '=' is refused at
            // the next check.
            if (++paddingCount > 2) return std::nullopt;
            padding = true;
            continue;
        }
        if (padding) return std::nullopt;
        const std::size_t value = kAlphabet.find(c);
        if (value == std::string_view::npos) return std::nullopt;
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
        pending += 6;
        if (pending >= 8) {
            out.push_back(static_cast<std::uint8_t>((accumulator >> (pending - 8)) & 0xFF));
            pending -= 8;
        }
    }
    // Six leftover bits mean a lone character after the last whole byte, and one character cannot
    // form a byte.
    if (pending == 6) return std::nullopt;
    // The leftover bits must be zero. In "TR==", 1233 leaves the low bits 1, so it is refused
    // while "TQ==" passes.
    if (pending > 0 && (accumulator & ((1u << pending) - 1)) != 0) return std::nullopt;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace billing::fuzz;
    const std::string_view text = asText(data, size);
    const std::optional<Bytes> expected = decodeByTheRules(text);
    std::optional<Bytes> actual;
    try {
        // When decodeBase64 throws, actual stays empty, so the checks below compare it as a
        // refusal.
        actual = billing::decodeBase64(text);
    } catch (const std::runtime_error& e) {
        require(std::string_view(e.what()) == "Invalid encoding", "the only failure below the limit", text);
    }
    require(actual.has_value() == expected.has_value(), "accepts exactly what the rules accept", text);
    require(!actual || *actual == *expected, "decodes to the bytes the rules give", text);
    return 0;
}
