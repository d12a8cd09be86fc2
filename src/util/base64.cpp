#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "util/base64_wide.h"
#include "util/text.h"

namespace billing {
namespace {

[[noreturn]] void invalidEncoding() { throw std::runtime_error("Invalid encoding"); }

// One table per position in a group of four characters, each value already
// shifted into place, so a group decodes to 24 bits with three ORs. Anything
// outside the alphabet (including "=") carries bit 24, which survives the ORs
// and is checked once per chunk rather than once per character.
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

std::uint32_t decodeGroup(const unsigned char* in) {
    return kTables.at[0][in[0]] | kTables.at[1][in[1]] | kTables.at[2][in[2]] | kTables.at[3][in[3]];
}

// Decodes whole groups of four characters; returns the OR of their table
// values, which holds kInvalid if any character was outside the alphabet.
// Two groups make six bytes, stored with one eight-byte write: `out` has room
// for two bytes past the last group.
std::uint32_t decodeGroups(const unsigned char* in, std::uint8_t* out, std::size_t groups) {
    std::uint32_t seen = 0;
    for (; groups >= 2; groups -= 2) {
        const std::uint32_t first = decodeGroup(in);
        const std::uint32_t second = decodeGroup(in + 4);
        seen |= first | second;
        // The six bytes in reading order from the top of the word down.
        std::uint64_t word = std::uint64_t{first} << 40 | std::uint64_t{second & 0xFFFFFFu} << 16;
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        std::memcpy(out, &word, sizeof word);
        in += 8;
        out += 6;
    }
    if (groups == 1) {
        const std::uint32_t v = decodeGroup(in);
        seen |= v;
        out[0] = static_cast<std::uint8_t>(v >> 16);
        out[1] = static_cast<std::uint8_t>(v >> 8);
        out[2] = static_cast<std::uint8_t>(v);
    }
    return seen;
}

}  // namespace

Bytes decodeBase64(std::string_view text) {
    if (text.size() > kMaxBase64Chars) throw std::runtime_error("Input too large");

    // Padding may only close the text and holds at most two "="; an "=" that is
    // followed by anything else stays in the data part, where the tables reject it.
    std::size_t dataLength = text.size();
    while (dataLength > 0 && text[dataLength - 1] == '=') --dataLength;
    if (text.size() - dataLength > 2) invalidEncoding();

    std::size_t groups = dataLength / 4;
    const std::size_t rest = dataLength % 4;
    if (rest == 1) invalidEncoding();  // six bits cannot form a byte

    Bytes out;
    out.reserve(groups * 3 + (rest == 0 ? 0 : rest - 1));
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());

    // Decoding through a small buffer that stays in the cache, then appending,
    // spares the extra pass over memory that sizing the result up front (and so
    // zero-filling it) would cost on large texts.
    // The vector unit, where there is one, takes whole blocks of 32
    // characters; the tables take the rest. Both may store a few bytes past
    // what they decode, which the chunk has room for.
    constexpr std::size_t kChunkGroups = 1024;
    std::uint8_t chunk[kChunkGroups * 3 + 8];
    while (groups > 0) {
        const std::size_t n = groups < kChunkGroups ? groups : kChunkGroups;
        bool invalid = false;
        const std::size_t wideGroups = decodeBase64Blocks(in, n * 4, chunk, invalid) / 4;
        if (invalid || (decodeGroups(in + wideGroups * 4, chunk + wideGroups * 3, n - wideGroups) & kInvalid) != 0) {
            invalidEncoding();
        }
        out.insert(out.end(), chunk, chunk + n * 3);
        in += n * 4;
        groups -= n;
    }

    if (rest != 0) {
        // A short last group: the bits past its last whole byte must be zero.
        const auto& t = kTables.at;
        std::uint32_t v = t[0][in[0]] | t[1][in[1]];
        if (rest == 3) v |= t[2][in[2]];
        const std::uint32_t leftover = rest == 2 ? 0xFFFFu : 0xFFu;
        if ((v & (kInvalid | leftover)) != 0) invalidEncoding();
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (rest == 3) out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
}

}  // namespace billing
