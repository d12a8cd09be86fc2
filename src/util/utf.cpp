// Strict UTF-8 <-> UTF-16 conversion that fails wherever the Windows converters
// fail with WC_ERR_INVALID_CHARS / MB_ERR_INVALID_CHARS, so both platforms
// accept and refuse exactly the same texts.
#include <cstdint>
#include <stdexcept>

#include "util/text.h"

namespace billing::portable {
namespace {

[[noreturn]] void invalidText() { throw std::runtime_error("Invalid text"); }

bool isHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::string wideToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        char32_t c = text[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (isLowSurrogate(c)) invalidText();
        if (isHighSurrogate(c)) {
            if (i + 1 >= n || !isLowSurrogate(text[i + 1])) invalidText();
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        }
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}

namespace {

// The shape of the sequence that `lead` starts: its length and the range its
// second byte must fall in. That range is what rules out overlong forms,
// encoded surrogates and values past U+10FFFF. False for a byte that cannot
// start a sequence.
struct Sequence {
    std::size_t length;
    unsigned char low;
    unsigned char high;
};

bool sequenceOf(unsigned char lead, Sequence& sequence) {
    sequence = {0, 0x80, 0xBF};
    if (lead >= 0xC2 && lead <= 0xDF) {
        sequence.length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        sequence.length = 3;
        if (lead == 0xE0) sequence.low = 0xA0;
        if (lead == 0xED) sequence.high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        sequence.length = 4;
        if (lead == 0xF0) sequence.low = 0x90;
        if (lead == 0xF4) sequence.high = 0x8F;
    } else {
        return false;
    }
    return true;
}

// How many bytes from `p` (at most `available`) belong to a well-formed
// sequence so far: `sequence.length` when it is complete, fewer when it breaks.
std::size_t wellFormedPrefix(const unsigned char* p, std::size_t available, const Sequence& sequence) {
    std::size_t k = 1;
    while (k < sequence.length && k < available) {
        const unsigned char b = p[k];
        if (k == 1 ? (b < sequence.low || b > sequence.high) : !isContinuation(b)) break;
        ++k;
    }
    return k;
}

}  // namespace

std::u16string utf8ToWide(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            out.push_back(lead);
            ++p;
            continue;
        }
        Sequence sequence;
        if (!sequenceOf(lead, sequence)) invalidText();
        const auto available = static_cast<std::size_t>(end - p);
        if (wellFormedPrefix(p, available, sequence) != sequence.length) invalidText();
        char32_t c = lead & (0x7F >> sequence.length);
        for (std::size_t k = 1; k < sequence.length; ++k) c = (c << 6) | (p[k] & 0x3F);
        p += sequence.length;
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
    }
    return out;
}

}  // namespace billing::portable

namespace billing {

std::string toValidUtf8(std::string_view text) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = begin + text.size();
    const auto* p = begin;
    while (p < end) {
        if (*p < 0x80) {
            out.push_back(static_cast<char>(*p));
            ++p;
            continue;
        }
        portable::Sequence sequence;
        if (!portable::sequenceOf(*p, sequence)) {
            out += kReplacement;
            ++p;
            continue;
        }
        const std::size_t taken = portable::wellFormedPrefix(p, static_cast<std::size_t>(end - p), sequence);
        if (taken == sequence.length) {
            out.append(text.substr(static_cast<std::size_t>(p - begin), taken));
        } else {
            out += kReplacement;
        }
        p += taken;
    }
    return out;
}

}  // namespace billing
