/*
 * On Linux the strict conversions are the portable converters, passed through unchanged.
 */
#include "util/text.h"

namespace billing {

std::string wideToUtf8(std::u16string_view text) { return portable::wideToUtf8(text); }

std::u16string utf8ToWide(std::string_view text) { return portable::utf8ToWide(text); }

}  // namespace billing
