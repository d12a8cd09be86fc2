#pragma once
#include <filesystem>

#include "escpos_preview.h"

namespace billing::escpos {

// Draws the receipt as a picture of the paper roll, `columns` characters
// wide at one pixel per printer dot, and writes it as a PNG file. Raises
// std::runtime_error when the picture cannot be made or written.
void writeReceiptPng(const Receipt& receipt, int columns, const std::filesystem::path& file);

// Frees the font caches that pictures leave behind, so a leak checker sees
// a clean exit. Only when no picture is being drawn any more.
void releasePictureCaches() noexcept;

}  // namespace billing::escpos
