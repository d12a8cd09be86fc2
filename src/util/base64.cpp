#include <array>
#include <cstdint>
#include <stdexcept>

#include "util/text.h"

namespace billing {
namespace {

[[noreturn]] void invalidEncoding() { throw std::runtime_error("Invalid encoding"); }

// One table per position in a group of four characters, each value already
// shifted into place, so a group decodes to 24 bits with three ORs. Anything
// outside the alphabet (including "=") carries bit 24, which survives the ORs
// and is checked once at the end of the bulk loop.
constexpr std::uint32_t kInvalid = 1u << 24;

struct DecodeTables {
    std::array<std::uint32_t, 256> at[4];
};

constexpr DecodeTables makeTables() {
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    DecodeTables t{};
    for (auto& table : t.at) table.fill(kInvalid);
    for (std::uint32_t v = 0; v < 64; ++v) {
        const auto c = static_cast<unsigned char>(kAlphabet[v]);
        t.at[0][c] = v << 18;
        t.at[1][c] = v << 12;
        t.at[2][c] = v << 6;
        t.at[3][c] = v;
    }
    return t;
}

constexpr DecodeTables kTables = makeTables();

}  // namespace

Bytes decodeBase64(std::string_view text) {
    if (text.size() > kMaxBase64Chars) throw std::runtime_error("Input too large");

    // Padding may only close the text and holds at most two "="; an "=" that is
    // followed by anything else stays in the data part, where the tables reject it.
    std::size_t dataLength = text.size();
    while (dataLength > 0 && text[dataLength - 1] == '=') --dataLength;
    if (text.size() - dataLength > 2) invalidEncoding();

    const std::size_t groups = dataLength / 4;
    const std::size_t rest = dataLength % 4;
    if (rest == 1) invalidEncoding();  // six bits cannot form a byte

    Bytes out(groups * 3 + (rest == 0 ? 0 : rest - 1));
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::uint8_t* o = out.data();

    const auto& t0 = kTables.at[0];
    const auto& t1 = kTables.at[1];
    const auto& t2 = kTables.at[2];
    const auto& t3 = kTables.at[3];
    std::uint32_t seen = 0;
    std::size_t g = 0;
    for (; g + 2 <= groups; g += 2) {
        const std::uint32_t a = t0[in[0]] | t1[in[1]] | t2[in[2]] | t3[in[3]];
        const std::uint32_t b = t0[in[4]] | t1[in[5]] | t2[in[6]] | t3[in[7]];
        seen |= a | b;
        o[0] = static_cast<std::uint8_t>(a >> 16);
        o[1] = static_cast<std::uint8_t>(a >> 8);
        o[2] = static_cast<std::uint8_t>(a);
        o[3] = static_cast<std::uint8_t>(b >> 16);
        o[4] = static_cast<std::uint8_t>(b >> 8);
        o[5] = static_cast<std::uint8_t>(b);
        in += 8;
        o += 6;
    }
    if (g < groups) {
        const std::uint32_t a = t0[in[0]] | t1[in[1]] | t2[in[2]] | t3[in[3]];
        seen |= a;
        o[0] = static_cast<std::uint8_t>(a >> 16);
        o[1] = static_cast<std::uint8_t>(a >> 8);
        o[2] = static_cast<std::uint8_t>(a);
        in += 4;
        o += 3;
    }
    if (rest != 0) {
        // A short last group: the bits past its last whole byte must be zero.
        std::uint32_t a = t0[in[0]] | t1[in[1]];
        if (rest == 3) a |= t2[in[2]];
        seen |= a;
        const std::uint32_t leftover = rest == 2 ? 0xFFFFu : 0xFFu;
        if ((a & leftover) != 0) invalidEncoding();
        o[0] = static_cast<std::uint8_t>(a >> 16);
        if (rest == 3) o[1] = static_cast<std::uint8_t>(a >> 8);
    }
    if ((seen & kInvalid) != 0) invalidEncoding();
    return out;
}

}  // namespace billing
