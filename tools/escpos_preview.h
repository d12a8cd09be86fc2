#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "util/bytes.h"

// What a thermal receipt printer would put on paper, read back from the
// ESC/POS bytes the page sent. Portable: the emulator renders it as text
// and as a picture, and tests read receipts through it.
namespace billing::escpos {

enum class Align { left, center, right };

struct TextStyle {
    bool bold = false;
    bool underline = false;
    bool reverse = false;  // white on black
    int width = 1;         // character magnification, 1 to 8
    int height = 1;
    bool operator==(const TextStyle&) const = default;
};

struct TextRun {
    TextStyle style;
    std::string text;  // UTF-8, one code point per printed character
};

// 1 = black dot; row after row, `width` dots each.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> dots;
    bool operator==(const Bitmap&) const = default;
};

enum class BlockKind {
    text,        // one printed line (runs may be empty: a blank line)
    cut,         // full cut
    partialCut,  // partial cut
    barcode,     // label: "BARCODE <symbology>: <data>"
    code2d,      // label: "QR CODE: <data>" and the like
    image,       // a raster or bit image, drawn from `image`
    drawer,      // cash drawer pulse
};

struct Block {
    BlockKind kind = BlockKind::text;
    Align align = Align::left;
    std::vector<TextRun> runs;  // text only
    std::string label;          // placeholders
    Bitmap image;               // image only
};

struct Receipt {
    std::vector<Block> blocks;
    std::size_t unknownCommands = 0;  // commands this reader does not know (skipped)
};

// Never fails: unknown commands are counted and skipped, a command cut
// short by the end of the data is dropped.
Receipt decodeEscPos(ByteView bytes);

// Printed width of a text line in character columns (double width counts twice).
std::size_t lineColumns(const Block& block);

// A text line as the rows a printer `columns` wide prints it: a character
// that does not fit moves to the next row.
std::vector<std::vector<TextRun>> printedRows(const Block& block, int columns);

// The roll the receipt was made for: 32 columns (58 mm, 384 dots) when every
// line and image fits, else 48 (80 mm, 576 dots), where longer lines wrap
// and wider images are cut off as the printer itself would.
int paperColumns(const Receipt& receipt);

inline constexpr int kDotsPerColumn = 12;  // font A is 12 x 24 dots
inline constexpr int kDotsPerLine = 24;

// The receipt as framed text, `columns` wide: alignment kept, long lines
// wrapped, styles named after the frame, placeholders in brackets.
std::string receiptText(const Receipt& receipt, int columns);

}  // namespace billing::escpos
