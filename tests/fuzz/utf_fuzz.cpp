// The strict UTF-8 <-> UTF-16 converters against the C library's iconv, which
// refuses the same things (overlong forms, encoded or unpaired surrogates,
// values past U+10FFFF, truncated sequences); and the replacing repair of
// failure texts against its promises.
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_support.h"
#include "util/text.h"

namespace {

using billing::fuzz::require;

// The whole of `input` converted, or nothing when iconv refuses any of it.
std::optional<std::string> iconvAll(const char* to, const char* from, std::string_view input) {
    static iconv_t toUtf16 = iconv_open("UTF-16LE", "UTF-8");
    static iconv_t toUtf8 = iconv_open("UTF-8", "UTF-16LE");
    iconv_t cd = std::string_view(to) == "UTF-16LE" ? toUtf16 : toUtf8;
    require(cd != reinterpret_cast<iconv_t>(-1), std::string("iconv knows ") + from + " and " + to);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);

    std::string out(input.size() * 3 + 8, '\0');
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char* at = out.data();
    std::size_t outLeft = out.size();
    if (iconv(cd, &in, &inLeft, &at, &outLeft) == static_cast<std::size_t>(-1)) {
        require(errno == EILSEQ || errno == EINVAL, "iconv fails only on the input");
        return std::nullopt;
    }
    out.resize(out.size() - outLeft);
    return out;
}

std::string bytesOf(std::u16string_view units) {
    std::string bytes;
    for (char16_t u : units) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    return bytes;
}

template <class Convert>
auto attempt(Convert convert) -> std::optional<decltype(convert())> {
    try {
        return convert();
    } catch (const std::runtime_error& e) {
        require(std::string_view(e.what()) == "Invalid text", "the converters' only failure");
        return std::nullopt;
    }
}

// True when some continuation bytes make `part` (which holds no complete
// sequence) one well-formed sequence. Only
// the bytes at the edges of the ranges a second byte may take need trying.
bool startsASequence(std::string_view part) {
    static constexpr unsigned char kTrials[] = {0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF};
    for (std::size_t length = std::max<std::size_t>(part.size(), 2); length <= 4; ++length) {
        const std::size_t missing = length - part.size();
        std::size_t combinations = 1;
        for (std::size_t k = 0; k < missing; ++k) combinations *= std::size(kTrials);
        for (std::size_t n = 0; n < combinations; ++n) {
            std::string whole(part);
            for (std::size_t k = 0, rest = n; k < missing; ++k, rest /= std::size(kTrials)) {
                whole.push_back(static_cast<char>(kTrials[rest % std::size(kTrials)]));
            }
            // Only continuation bytes were added, so a well-formed result is one sequence.
            if (billing::fuzz::isUtf8(whole)) return true;
        }
    }
    return false;
}

// The repair the Unicode standard recommends, by brute force: a complete
// sequence is kept, otherwise the longest start of one (at least one byte)
// becomes one U+FFFD.
std::string repairByTheRules(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out.push_back(text[i++]);
            continue;
        }
        std::size_t whole = 0;
        for (std::size_t length = 2; length <= 4 && whole == 0; ++length) {
            // Shortest first: a longer well-formed piece would start with this one.
            if (i + length <= text.size() && billing::fuzz::isUtf8(text.substr(i, length))) whole = length;
        }
        if (whole != 0) {
            out.append(text.substr(i, whole));
            i += whole;
            continue;
        }
        std::size_t broken = 1;
        while (broken < 3 && i + broken < text.size() && startsASequence(text.substr(i, broken + 1))) ++broken;
        out += "\xEF\xBF\xBD";
        i += broken;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = billing::fuzz::asText(data, size);

    // The bytes as UTF-8.
    const auto wide = attempt([&] { return billing::portable::utf8ToWide(input); });
    const auto iconvWide = iconvAll("UTF-16LE", "UTF-8", input);
    require(wide.has_value() == iconvWide.has_value(), "UTF-8 accepted exactly when iconv accepts it", input);
    if (wide) {
        require(bytesOf(*wide) == *iconvWide, "UTF-8 decoded as iconv decodes it", input);
        require(billing::portable::wideToUtf8(*wide) == input, "UTF-8 round trip", input);
    }
    require(wide.has_value() == billing::fuzz::isUtf8(input), "UTF-8 accepted exactly when well formed", input);

    // The same bytes as UTF-16 units, little-endian, an odd last byte ignored.
    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    const auto narrow = attempt([&] { return billing::portable::wideToUtf8(units); });
    const auto iconvNarrow = iconvAll("UTF-8", "UTF-16LE", input.substr(0, units.size() * 2));
    require(narrow.has_value() == iconvNarrow.has_value(), "UTF-16 accepted exactly when iconv accepts it", input);
    if (narrow) {
        require(*narrow == *iconvNarrow, "UTF-16 encoded as iconv encodes it", input);
        require(billing::portable::utf8ToWide(*narrow) == units, "UTF-16 round trip", input);
    }

    // Repairing a failure text: always well formed, a no-op on well-formed
    // text, done once for good, and never longer than three bytes per byte.
    const std::string repaired = billing::toValidUtf8(input);
    require(billing::fuzz::isUtf8(repaired), "a repaired text is well formed", input);
    require(!wide || repaired == input, "well-formed text is left alone", input);
    require(billing::toValidUtf8(repaired) == repaired, "repair is idempotent", input);
    require(repaired.size() <= input.size() * 3, "repair is bounded", input);
    require(repaired == repairByTheRules(input), "one U+FFFD per broken part, as the standard recommends", input);
    return 0;
}
