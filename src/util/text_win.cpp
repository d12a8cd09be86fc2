/*
 * Windows forms of the strict UTF-8/UTF-16 conversions, using the system converters with the
 * invalid-character flags so malformed text fails instead of being replaced.
 */
#include <windows.h>

#include <climits>
#include <stdexcept>

#include "util/text.h"

namespace billing {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 text is handed to the API as wchar_t");

[[noreturn]] void invalidText() { throw std::runtime_error("Invalid text"); }

// The API takes lengths as int; a longer text cannot be converted in one call.
int apiLength(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX)) invalidText();
    return static_cast<int>(size);
}

}  // namespace

std::string wideToUtf8(std::u16string_view text) {
    // An empty text returns early: the API treats a zero length as an error.
    if (text.empty()) return {};
    const auto* in = reinterpret_cast<const wchar_t*>(text.data());
    const int inLength = apiLength(text.size());
    // The first call, with no buffer, only measures the output length; passing an explicit length
    // means zero units inside the text are converted too.
    const int length =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, in, inLength, nullptr, 0, nullptr, nullptr);
    if (length <= 0) invalidText();
    std::string out(static_cast<std::size_t>(length), '\0');
    // The second call must fill exactly the measured length.
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, in, inLength, out.data(), length, nullptr,
                            nullptr) != length) {
        invalidText();
    }
    return out;
}

std::u16string utf8ToWide(std::string_view text) {
    if (text.empty()) return {};
    const int inLength = apiLength(text.size());
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), inLength, nullptr, 0);
    if (length <= 0) invalidText();
    std::u16string out(static_cast<std::size_t>(length), u'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), inLength,
                            reinterpret_cast<wchar_t*>(out.data()), length) != length) {
        invalidText();
    }
    return out;
}

}  // namespace billing
