#pragma once
// Inside the receipt reader; not for other callers.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "escpos_preview.h"

namespace billing::escpos::detail {

// Joins pieces by appending (GCC 12 warns wrongly about "text" + std::string&&).
std::string concat(std::initializer_list<std::string_view> parts);

// One printed character as UTF-8: PC437 (ESC t 0) or Windows-1252 (ESC t 16); "?" otherwise.
std::string printableByte(std::uint8_t byte, int codePage);

// Label text from page-supplied data: valid UTF-8 stays, anything else is "?".
std::string readableText(ByteView bytes);

std::string barcodeName(std::uint8_t m);
std::string code128Text(ByteView data);
std::string code2dName(std::uint8_t cn);

Bitmap scaled(Bitmap image, int sx, int sy);
Bitmap rasterImage(ByteView data, int widthBytes, int height);
Bitmap columnImage(ByteView data, int columns, int bytesPerColumn);

}  // namespace billing::escpos::detail
