/*
 * Tests the UTF-8/UTF-16 conversions, the repair of broken UTF-8, lower-case hex encoding and
 * SHA-256 digests. Every conversion case runs through both pairs in kConverters, so the
 * system-backed and portable converters must agree on three things: valid text, each kind of
 * malformed input (which must raise "Invalid text"), and a sweep over the scalar values.
 * toValidUtf8 is checked against expected output and by feeding that output back into utf8ToWide,
 * which must then accept it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "util/text.h"

namespace billing {
namespace {

using test::errorOf;
using test::toBytes;

// Both converter pairs must agree on every case: on Windows the first pair is
// the system's converter, so this holds our own against it.
struct Converters {
    const char* name;
    // Function pointers let one loop run the same cases against either implementation.
    std::string (*toUtf8)(std::u16string_view);
    std::u16string (*toWide)(std::string_view);
};

const Converters kConverters[] = {
    {"system", &billing::wideToUtf8, &billing::utf8ToWide},
    {"portable", &billing::portable::wideToUtf8, &billing::portable::utf8ToWide},
};

struct TextPair {
    const char* what;
    std::string utf8;
    std::u16string utf16;
};

// Each pair must hold exactly in both directions. The cases sit on the edges of each UTF-8 length
// (U+007F/U+0080, U+07FF/U+0800, U+FFFF/U+10000) and on either side of the surrogate block. Zeros
// and a leading byte order mark must survive as ordinary characters.
const std::vector<TextPair> kValidPairs = {
    {"empty", "", u""},
    {"ascii", "Bill #42", u"Bill #42"},
    {"embedded zero", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    {"only zero", std::string(1, '\0'), std::u16string(1, u'\0')},
    {"U+007F", "\x7F", u"\x7F"},
    {"U+0080", "\xC2\x80", u"\u0080"},
    {"two-byte", "caf\xC3\xA9", u"caf\u00E9"},
    {"U+07FF", "\xDF\xBF", u"\u07FF"},
    {"U+0800", "\xE0\xA0\x80", u"\u0800"},
    {"rupee sign", "\xE2\x82\xB9" "100", u"\u20B9" "100"},
    {"U+D7FF below surrogates", "\xED\x9F\xBF", u"\uD7FF"},
    {"U+E000 above surrogates", "\xEE\x80\x80", u"\uE000"},
    {"byte order mark kept", "\xEF\xBB\xBFx", u"\uFEFFx"},
    {"U+FFFF", "\xEF\xBF\xBF", u"\uFFFF"},
    {"U+10000", "\xF0\x90\x80\x80", u"\U00010000"},
    {"emoji", "ok \xF0\x9F\x98\x80!", u"ok \U0001F600!"},
    {"U+10FFFF", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
};

TEST(Utf, ValidTextConvertsBothWays) {
    for (const auto& conv : kConverters) {
        for (const auto& pair : kValidPairs) {
            SCOPED_TRACE(std::string(conv.name) + ": " + pair.what);
            EXPECT_EQ(conv.toWide(pair.utf8), pair.utf16);
            EXPECT_EQ(conv.toUtf8(pair.utf16), pair.utf8);
        }
    }
}

TEST(Utf, MalformedUtf16IsInvalidText) {
    // kHigh followed directly by kLow would be a valid pair. Each case breaks the pairing by
    // order, by position or by an interleaved unit; the zero case shows a zero unit does not end
    // the check.
    constexpr char16_t kHigh = 0xD83D;
    constexpr char16_t kLow = 0xDE00;
    const std::vector<std::pair<const char*, std::u16string>> cases = {
        {"lone high surrogate at end", {u'a', u'b', kHigh}},
        {"lone high surrogate before text", {char16_t(0xDBFF), u'a'}},
        {"lone low surrogate", {char16_t(0xDC00)}},
        {"lone low surrogate after text", {u'a', char16_t(0xDFFF)}},
        {"reversed pair", {kLow, kHigh}},
        {"high followed by high", {kHigh, kHigh, kLow}},
        {"high surrogate before zero", {kHigh, u'\0', kLow}},
    };
    for (const auto& conv : kConverters) {
        for (const auto& [what, text] : cases) {
            SCOPED_TRACE(std::string(conv.name) + ": " + what);
            EXPECT_EQ(errorOf([&] { conv.toUtf8(text); }), "Invalid text");
        }
    }
}

TEST(Utf, MalformedUtf8IsInvalidText) {
    // Covers bytes that never occur in UTF-8, continuation bytes with no lead, overlong forms of
    // each length, encoded surrogates and values past U+10FFFF. It also covers sequences cut short
    // at the end or by a following ASCII or zero byte.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"byte FF", "a\xFF"},
        {"byte FE", "\xFE"},
        {"stray continuation", "a\x80"},
        {"continuation after complete char", "\xC3\xA9\xA9"},
        {"overlong zero C0 80", std::string("\xC0\x80", 2)},
        {"overlong C1 BF", "\xC1\xBF"},
        {"overlong three-byte E0 80 80", "\xE0\x80\x80"},
        {"overlong three-byte E0 9F BF", "\xE0\x9F\xBF"},
        {"overlong four-byte F0 80 80 80", "\xF0\x80\x80\x80"},
        {"overlong four-byte F0 8F BF BF", "\xF0\x8F\xBF\xBF"},
        {"encoded high surrogate ED A0 80", "\xED\xA0\x80"},
        {"encoded low surrogate ED BF BF", "\xED\xBF\xBF"},
        {"past U+10FFFF F4 90 80 80", "\xF4\x90\x80\x80"},
        {"lead byte F5", "\xF5\x80\x80\x80"},
        {"truncated two-byte at end", "ab\xC3"},
        {"truncated three-byte at end", "\xE2\x82"},
        {"truncated four-byte at end", "\xF0\x9F\x98"},
        {"truncated two-byte before ascii", "\xC3" "A"},
        {"truncated three-byte before ascii", "\xE2\x82" "A"},
        {"truncated four-byte before zero", std::string("\xF0\x9F\x98\0", 4)},
    };
    for (const auto& conv : kConverters) {
        for (const auto& [what, text] : cases) {
            SCOPED_TRACE(std::string(conv.name) + ": " + what);
            EXPECT_EQ(errorOf([&] { conv.toWide(text); }), "Invalid text");
        }
    }
}

TEST(Utf, EveryCodePointRoundTrips) {
    // Builds each scalar value's expected UTF-8 independently of the converters.
    std::string utf8;
    std::u16string utf16;
    // Steps by 1 up to 0x3000, covering every one- and two-byte value and the low three-byte ones,
    // then by 97 to sample the rest of the range. Zero is left to kValidPairs.
    for (char32_t c = 1; c <= 0x10FFFF; c += (c < 0x3000 ? 1 : 97)) {
        // Surrogate code points are not scalar values and have no UTF-8 form.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else if (c < 0x800) {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (c >> 12));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // For U+1F600, c >> 18 is 0 so the lead byte is F0, and the three 6-bit groups 0x1F,
            // 0x18, 0x00 give 9F 98 80.
            utf8 += static_cast<char>(0xF0 | (c >> 18));
            utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
        if (c < 0x10000) {
            utf16 += static_cast<char16_t>(c);
        } else {
            // Splits the offset above 0x10000 into two 10-bit halves: U+10000 has offset 0 and
            // gives D800 DC00, and U+10FFFF has offset 0xFFFFF and gives DBFF DFFF.
            utf16 += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            utf16 += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    for (const auto& conv : kConverters) {
        SCOPED_TRACE(conv.name);
        EXPECT_EQ(conv.toWide(utf8), utf16);
        EXPECT_EQ(conv.toUtf8(utf16), utf8);
    }
}

TEST(Utf, ToValidUtf8ReplacesEachBrokenPartOnce) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    // Valid text passes unchanged, zero bytes included. E0 may only be followed by A0 to BF, so in
    // E0 9F BF no prefix is valid and all three bytes are replaced. In the doubled emoji case the
    // cut-short prefix becomes one replacement and the complete emoji after it is kept.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"Could not open caf\xC3\xA9.csv", "Could not open caf\xC3\xA9.csv"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"ok \xF0\x9F\x98\x80", "ok \xF0\x9F\x98\x80"},
        {"/tmp/\xFF\xFE.csv", "/tmp/" + r + r + ".csv"},
        {"a\x80", "a" + r},
        {"\xC3\xA9\xA9", "\xC3\xA9" + r},
        // A truncated sequence is one part, whatever its length.
        {"\xE2\x82" "A", r + "A"},
        {"\xF0\x9F\x98", r},
        {"\xF0\x9F\x98\xF0\x9F\x98\x80", r + "\xF0\x9F\x98\x80"},
        // Bytes that no well-formed sequence starts with are one part each.
        {std::string("\xC0\x80", 2), r + r},
        {"\xED\xA0\x80", r + r + r},
        {"\xF4\x90\x80\x80", r + r + r + r},
        {"\xE0\x9F\xBF", r + r + r},
        {"\xF5", r},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const std::string valid = toValidUtf8(text);
        EXPECT_EQ(valid, expected);
        // utf8ToWide throws on malformed input, so this confirms the repaired output is well
        // formed.
        EXPECT_NO_THROW(utf8ToWide(valid));
    }
}

TEST(Hex, EncodesEachByteAsTwoLowerCaseDigits) {
    EXPECT_EQ(hexLower({}), "");
    // Covers both ends of each nibble and every letter a to f; 0x80 and 0xff check that high bytes
    // print as two digits.
    const Bytes bytes = {0x00, 0x01, 0x0f, 0x10, 0x7f, 0x80, 0xab, 0xcd, 0xef, 0xff};
    EXPECT_EQ(hexLower(bytes), "00010f107f80abcdefff");
}

TEST(Sha256, KnownDigests) {
    // Covers the empty input, a single block, a message whose padding spills into a second block,
    // and a million-byte input spanning many 64-byte blocks.
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits in the first block's padding.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [input, digest] : cases) {
        SCOPED_TRACE(input.substr(0, 10));
        // hexLower turns the 32-byte digest into text comparable with the expected lower-case
        // digests.
        const Bytes out = sha256Digest(toBytes(input));
        EXPECT_EQ(out.size(), 32u);
        EXPECT_EQ(hexLower(out), digest);
    }
}

}  // namespace
}  // namespace billing
