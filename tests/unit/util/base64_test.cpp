#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "util/text.h"

namespace billing {
namespace {

using test::errorOf;
using test::toBytes;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encode(const Bytes& bytes, bool pad) {
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift : {18, 12, 6, 0}) out += kAlphabet[(v >> shift) & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        out += kAlphabet[bytes[i] >> 2];
        out += kAlphabet[(bytes[i] & 3) << 4];
        if (pad) out += "==";
    } else if (rest == 2) {
        const unsigned v = (bytes[i] << 8) | bytes[i + 1];
        out += kAlphabet[v >> 10];
        out += kAlphabet[(v >> 4) & 63];
        out += kAlphabet[(v << 2) & 63];
        if (pad) out += "=";
    }
    return out;
}

// The character-at-a-time rules, written out literally: the fast decoder must
// give the same answer for every text.
std::optional<Bytes> referenceDecode(std::string_view text) {
    Bytes out;
    unsigned accumulator = 0;
    int pending = 0;
    int padding = 0;
    for (char c : text) {
        if (c == '=') {
            if (++padding > 2) return std::nullopt;
            continue;
        }
        if (padding > 0) return std::nullopt;
        const char* at = std::char_traits<char>::find(kAlphabet, 64, c);
        if (at == nullptr) return std::nullopt;
        accumulator = (accumulator << 6) | static_cast<unsigned>(at - kAlphabet);
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            out.push_back(static_cast<std::uint8_t>(accumulator >> pending));
        }
        accumulator &= (1u << pending) - 1;
    }
    if (pending == 6 || (accumulator & ((1u << pending) - 1)) != 0) return std::nullopt;
    return out;
}

TEST(Base64, DecodesValidTexts) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"=", ""},
        {"==", ""},
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TWE", "Ma"},
        {"TQ==", "M"},
        {"TQ=", "M"},
        {"TQ", "M"},
        {"TWFu==", "Man"},  // padding is not checked against the length
        {"TWFuTWFu", "ManMan"},
        {"TWFuTQ", "ManM"},
        {"AAAA", std::string(3, '\0')},
        {"+/+/", "\xFB\xFF\xBF"},
        {"////", "\xFF\xFF\xFF"},
        {"aGVsbG8gd29ybGQ=", "hello world"},
    };
    for (const auto& [text, decoded] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(decodeBase64(text), toBytes(decoded));
    }
}

TEST(Base64, RejectsInvalidEncodings) {
    const std::vector<std::string> cases = {
        "T",           // one character left over
        "TWFuT",       // five
        "TWFuTWFuT==", // nine, padding not counted
        "TR==",        // leftover bits of a one-byte group
        "TWF=",        // leftover bits of a two-byte group
        "TWFuTWF",     // same, without padding
        "TQ===",       // three "="
        "===",
        "=A",          // data after padding
        "TQ==TWFu",
        "TQ=A",
        "TW=E",
        "TWFu\n",      // line break, space, URL-safe letters
        "TW Fu",
        " TWFu",
        "TWFu\r\nTWFu",
        "TW-u",
        "TW_u",
        "TWFu-w==",
        std::string("TW\0u", 4),
        "TWF\x80",
        "\xFF\xFF\xFF\xFF",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(errorOf([&] { decodeBase64(text); }), "Invalid encoding");
    }
}

TEST(Base64, BadCharacterAnywhereInALongTextIsRejected) {
    const std::string valid = encode(Bytes(300, 0x5a), true);
    for (std::size_t at = 0; at < valid.size(); ++at) {
        for (char bad : {' ', '\n', '-', '_', '.'}) {
            std::string text = valid;
            text[at] = bad;
            ASSERT_EQ(errorOf([&] { decodeBase64(text); }), "Invalid encoding") << "at " << at;
        }
    }
}

TEST(Base64, EveryByteInEveryPlaceOfAWideBlock) {
    // The vector unit takes 32 characters at a time, sorting them by their
    // two halves: every byte value in each of the first two blocks' places is
    // decoded as the alphabet says, or refused.
    const Bytes data(300, 0x96);
    const std::string valid = encode(data, true);
    for (std::size_t at = 0; at < 64; ++at) {
        for (int value = 0; value < 256; ++value) {
            std::string text = valid;
            text[at] = static_cast<char>(value);
            const char* known = std::char_traits<char>::find(kAlphabet, 64, text[at]);
            if (known == nullptr) {
                ASSERT_EQ(errorOf([&] { decodeBase64(text); }), "Invalid encoding") << "at " << at << " " << value;
            } else {
                ASSERT_EQ(decodeBase64(text), *referenceDecode(text)) << "at " << at << " " << value;
            }
        }
    }
}

TEST(Base64, BadCharacterPastTheFirstChunkIsRejected) {
    // The decoder checks whole chunks of 4,096 characters at a time: a bad
    // character in a later chunk, or in the short tail, must count as much as
    // one in the first.
    const std::string valid = encode(Bytes(3 * 4096 + 2, 0xa5), false);
    ASSERT_EQ(valid.size(), 4 * 4096 + 3);
    for (std::size_t at : {std::size_t{4095}, std::size_t{4096}, std::size_t{4097}, std::size_t{8191},
                           std::size_t{12288}, std::size_t{16383}, std::size_t{16384}, valid.size() - 1}) {
        for (char bad : {'-', '=', '\0', '\x80'}) {
            std::string text = valid;
            text[at] = bad;
            EXPECT_EQ(errorOf([&] { decodeBase64(text); }), "Invalid encoding") << "at " << at << " " << int(bad);
        }
    }
    EXPECT_EQ(decodeBase64(valid), Bytes(3 * 4096 + 2, 0xa5));
}

TEST(Base64, LengthLimit) {
    std::string text(kMaxBase64Chars, 'A');
    text[text.size() - 4] = '/';
    const Bytes out = decodeBase64(text);
    ASSERT_EQ(out.size(), kMaxBase64Chars / 4 * 3);
    EXPECT_EQ(out[out.size() - 3], 0xfc);
    EXPECT_EQ(out.back(), 0);

    text.push_back('A');
    EXPECT_EQ(errorOf([&] { decodeBase64(text); }), "Input too large");
    // The limit is checked before the content.
    text.assign(kMaxBase64Chars + 1, '-');
    EXPECT_EQ(errorOf([&] { decodeBase64(text); }), "Input too large");
}

TEST(Base64, RandomDataRoundTrips) {
    std::mt19937 random(20240611);
    for (int round = 0; round < 2000; ++round) {
        Bytes bytes(random() % 200);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(decodeBase64(encode(bytes, true)), bytes);
        ASSERT_EQ(decodeBase64(encode(bytes, false)), bytes);
    }
}

TEST(Base64, RandomTextsMatchTheCharacterRules) {
    // A small alphabet so that padding, bad characters and leftover bits meet
    // in every combination near the end of the text.
    const std::string pool = "AQgw/+B=-= \nz";
    std::mt19937 random(7);
    for (int round = 0; round < 30000; ++round) {
        std::string text(random() % 14, 'A');
        for (auto& c : text) c = pool[random() % pool.size()];
        SCOPED_TRACE(text);
        const auto expected = referenceDecode(text);
        if (expected) {
            ASSERT_EQ(decodeBase64(text), *expected);
        } else {
            ASSERT_EQ(errorOf([&] { decodeBase64(text); }), "Invalid encoding");
        }
    }
}

}  // namespace
}  // namespace billing
