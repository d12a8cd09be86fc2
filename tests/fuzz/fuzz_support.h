/*
 * Shared by the fuzz targets. asText views the raw fuzzer bytes as characters without copying
 * them. require checks a promise and, when it fails, calls broken, which prints the promise and a
 * printable start of the input to stderr and then aborts. isUtf8 decides well-formedness on its
 * own, so the converters under test are never judged by themselves.
 */
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace billing::fuzz {

// A broken promise: say which, show the input's start, and stop so that
// libFuzzer keeps the input as a crash artifact.
[[noreturn]] inline void broken(std::string_view promise, std::string_view input = {}) {
    // "%.*s" with the size is used because a string_view need not be null-terminated.
    std::fprintf(stderr, "\nbroken: %.*s\n", static_cast<int>(promise.size()), promise.data());
    if (!input.empty()) {
        std::string shown;
        // At most 200 bytes are shown. Printable ASCII appears as itself and every other byte as
        // \xNN; five chars fit "\xNN" plus the terminator.
        for (unsigned char c : input.substr(0, 200)) {
            char buffer[5];
            std::snprintf(buffer, sizeof buffer, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02x", c);
            shown += buffer;
        }
        std::fprintf(stderr, "input: %s\n", shown.c_str());
    }
    // abort rather than exit, so libFuzzer counts the run as a crash.
    std::abort();
}

inline void require(bool holds, std::string_view promise, std::string_view input = {}) {
    if (!holds) broken(promise, input);
}

// Valid only while data is; nothing is copied.
inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Well-formed UTF-8, checked byte by byte from the encoding's definition
// rather than through the project's converters.
inline bool isUtf8(std::string_view text) {
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    while (i < text.size()) {
        const unsigned char b = byte(i);
        std::size_t extra;
        char32_t c;
        // The lead byte sets how many continuation bytes follow and the payload bits it
        // contributes. Lead bytes 80–BF and F8–FF fall to the refusal below.
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1;
            c = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            c = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            c = b & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i+extra, so it must be inside the text.
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80) return false;
            c = (c << 6) | (byte(i + k) & 0x3F);
        }
        const char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        // This refuses overlong forms (E0 80 80 gives 0, below 0x800), values past U+10FFFF, and
        // encoded surrogates.
        if (c < smallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace billing::fuzz
