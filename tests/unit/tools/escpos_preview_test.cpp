/*
 * Tests decodeEscPos, which turns ESC/POS bytes into a Receipt of text, image and cut blocks. It
 * also tests receiptText, which draws those blocks as a framed text preview at a given width, and
 * paperColumns, which picks the roll width. Each case builds its bytes from the ESC and GS
 * prefixes and decodes them. It then compares either the whole preview, built with frame and row,
 * or the dots of an image block.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "escpos_preview.h"

namespace billing::escpos {
namespace {

// Control bytes are spelled out: "\x1b" + "E" in one literal would read as \x1bE.
std::string b(int byte) { return std::string(1, static_cast<char>(byte)); }
const std::string ESC = b(0x1B), GS = b(0x1D), LF = "\n";

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }
Receipt decode(const std::string& text) { return decodeEscPos(bytesOf(text)); }

// Top and bottom border of a 32-column preview: a plus, 32 dashes and a plus.
const std::string EDGE = std::string("+") + std::string(32, '-') + "+\n";

// Wraps rows in the border. closed false leaves off the bottom edge, for previews that end in a
// cut marker instead.
std::string frame(const std::vector<std::string>& rows, bool closed = true) {
    std::string out = EDGE;
    for (const std::string& row : rows) out += row + "\n";
    if (closed) out += EDGE;
    return out;
}

// Counts columns as UTF-8 lead bytes, so "é£" is four bytes but two columns and gets 30 spaces of
// padding. inside must fit in 32 columns. A note follows the right border after two spaces.
std::string row(const std::string& inside, const std::string& note = "") {
    std::size_t columns = 0;
    for (unsigned char c : inside) columns += (c & 0xC0) != 0x80 ? 1 : 0;
    return "|" + inside + std::string(32 - columns, ' ') + "|" + (note.empty() ? "" : "  " + note);
}

// The two length bytes, low then high, count the three bytes "1P0" plus the data, so 30 characters
// give 33 and 0.
std::string qrStore(const std::string& data) {
    const std::size_t length = data.size() + 3;
    return GS + "(k" + b(static_cast<int>(length % 256)) + b(static_cast<int>(length / 256)) + "1P0" + data;
}

struct TextCase {
    const char* name;
    std::string bytes;
    std::string text;  // at 32 columns
};

TEST(EscPosPreview, ReceiptsReadBackAsText) {
    // Cut markers are 34 characters wide, like EDGE: 1 + 13 + 5 + 14 + 1.
    const std::string cut = std::string("+") + std::string(13, '-') + " cut " + std::string(14, '-') + "+\n";
    const std::string partial = "+- - - - - partial cut - - - - - +\n";
    // Centring "Mid" puts (32 - 3) / 2 = 14 spaces before it, right-aligned "End" gets 29, and the
    // 30-character barcode label gets one. Double size prints each letter followed by a space. A
    // feed after text first ends the pending line, so ESC d 2 after "x" adds one blank row. A tab
    // moves "B" to column 8. The 41-character QR label wraps after 32. Raster header bytes 2 and 3
    // mean 16 by 3 dots. A cut's marker replaces the bottom border.
    const TextCase cases[] = {
        {"plain line", "Hello" + LF, frame({row("Hello")})},
        {"last line without LF still prints", "Hi", frame({row("Hi")})},
        {"centre and right",
         ESC + "a" + b(1) + "Mid" + LF + ESC + "a" + b(2) + "End" + LF + ESC + "a" + b(48) + "Left" + LF,
         frame({row(std::string(14, ' ') + "Mid"), row(std::string(29, ' ') + "End"), row("Left")})},
        {"alignment is fixed by the line's first character",
         ESC + "a" + b(1) + "A" + ESC + "a" + b(2) + "B" + LF, frame({row(std::string(15, ' ') + "AB")})},
        {"bold by ESC E and by ESC !",
         ESC + "E" + b(1) + "Bold" + ESC + "E" + b(0) + LF + ESC + "!" + b(0x08) + "Also" + LF,
         frame({row("Bold", "bold"), row("Also", "bold")})},
        {"bold part of a line", "Total " + ESC + "E" + b(1) + "42" + LF, frame({row("Total 42", "bold")})},
        {"double size takes two columns per letter",
         GS + "!" + b(0x11) + "Wide" + GS + "!" + b(0) + LF, frame({row("W i d e ", "2x2")})},
        {"ESC ! sizes, underline, reverse",
         ESC + "!" + b(0x30) + "Hi" + ESC + "!" + b(0) + LF + ESC + "-" + b(1) + "Under" + ESC + "-" + b(0) + LF +
             GS + "B" + b(1) + "Rev" + GS + "B" + b(0) + LF,
         frame({row("H i ", "2x2"), row("Under", "underline"), row("Rev", "reverse")})},
        {"feeds on an empty buffer are blank lines", ESC + "d" + b(2) + "x" + LF, frame({row(""), row(""), row("x")})},
        {"a feed after text prints the line first", "x" + ESC + "d" + b(2), frame({row("x"), row("")})},
        {"long lines wrap at the paper width", std::string(40, 'a') + LF,
         frame({row(std::string(32, 'a')), row(std::string(8, 'a'))})},
        {"tabs stop every eight columns", "A\tB" + LF, frame({row("A       B")})},
        {"full and partial cuts", "A" + LF + GS + "V" + b(0) + "B" + LF + GS + "V" + b(66) + b(3),
         EDGE + row("A") + "\n" + cut + row("B") + "\n" + partial},
        {"old-style cut ends the pending line first", "A" + ESC + "i", frame({row("A")}, false) + cut},
        {"barcode, NUL-ended form", ESC + "a" + b(1) + GS + "k" + b(2) + "4006381333931" + b(0),
         frame({row(" [BARCODE EAN13: 4006381333931]")})},
        {"Code 128 with code sets", GS + "k" + b(73) + b(8) + "{BAB{C" + b(12) + b(5),
         frame({row("[BARCODE CODE128: AB1205]")})},
        {"QR code stored, then printed", qrStore("https://x.in/42") + GS + "(k" + b(3) + b(0) + "1Q0",
         frame({row("[QR CODE: https://x.in/42]")})},
        {"a long label wraps", qrStore(std::string(30, 'q')) + GS + "(k" + b(3) + b(0) + "1Q0",
         frame({row("[QR CODE: " + std::string(22, 'q')), row(std::string(8, 'q') + "]")})},
        {"raster image placeholder", GS + "v0" + b(0) + b(2) + b(0) + b(3) + b(0) + std::string(6, '\xff'),
         frame({row("[IMAGE 16 x 3 dots]")})},
        {"cash drawer", ESC + "p" + b(0) + b(25) + b(250), frame({row("[CASH DRAWER PULSE]")})},
        {"ESC @ drops the pending line and the styles", "lost" + ESC + "E" + b(1) + ESC + "@" + "kept" + LF,
         frame({row("kept")})},
        {"PC437 by default, Windows-1252 on request",
         b(0x82) + b(0x9C) + LF + ESC + "t" + b(16) + b(0x80) + b(0xE9) + LF, frame({row("é£"), row("€é")})},
        {"unknown commands are counted and skipped", "a" + ESC + b(0x7F) + "b" + LF,
         frame({row("ab")}) + "(1 unknown command skipped)\n"},
        {"a command cut short by the end of the data is dropped", "Hi" + LF + GS + "v0" + b(0) + b(2),
         frame({row("Hi")})},
        {"settings that print nothing",
         ESC + "3" + b(30) + ESC + "M" + b(1) + GS + "L" + b(0) + b(0) + GS + "h" + b(80) + GS + "w" + b(2) +
             ESC + "2" + b(0x10) + b(4) + b(1) + "ok" + LF,
         frame({row("ok")})},
    };
    for (const TextCase& c : cases) {
        // Labels any failure with the case's name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(receiptText(decode(c.bytes), 32), c.text);
    }
}

// Dots are stored row by row, one byte per dot, with a data byte's high bit as the leftmost dot.
// 0x81 sets dots 0 and 7 of row 0, and 0x03 sets the last two dots of row 1, at indices 16 + 14
// and 16 + 15.
TEST(EscPosPreview, RasterImagesKeepEveryDot) {
    // Two bytes wide, two rows: 1000 0001 0000 0000 / 0000 0000 0000 0011.
    const Receipt receipt = decode(GS + "v0" + b(0) + b(2) + b(0) + b(2) + b(0) + b(0x81) + b(0) + b(0) + b(3));
    ASSERT_EQ(receipt.blocks.size(), 1u);
    const Bitmap& image = receipt.blocks[0].image;
    ASSERT_EQ(image.width, 16);
    ASSERT_EQ(image.height, 2);
    std::vector<int> black;
    for (std::size_t i = 0; i < image.dots.size(); ++i) {
        if (image.dots[i]) black.push_back(static_cast<int>(i));
    }
    EXPECT_EQ(black, (std::vector<int>{0, 7, 16 + 14, 16 + 15}));

    // Mode 3 doubles both ways.
    const Receipt doubled = decode(GS + "v0" + b(3) + b(1) + b(0) + b(1) + b(0) + b(0x80));
    ASSERT_EQ(doubled.blocks.size(), 1u);
    EXPECT_EQ(doubled.blocks[0].image.width, 16);
    EXPECT_EQ(doubled.blocks[0].image.height, 2);
    EXPECT_EQ(doubled.blocks[0].image.dots[0] + doubled.blocks[0].image.dots[1] + doubled.blocks[0].image.dots[16] +
                  doubled.blocks[0].image.dots[17],
              4);
    EXPECT_EQ(doubled.blocks[0].image.dots[2], 0);
}

// ESC * 33 with 2 columns reads three bytes per column, top byte first and high bit topmost.
// Column 0's 0x80 is its top dot, and column 1's final 0x01 is its bottom dot, row 23. The LF
// after each band adds no text block, so the receipt holds two images and one text line.
TEST(EscPosPreview, BitImageBandsStackWithoutBlankLines) {
    // Two 24-dot bands of 2 columns, each ended by LF as drivers send them.
    const std::string band = ESC + "*" + b(33) + b(2) + b(0) + b(0x80) + b(0) + b(0) + b(0) + b(0) + b(1);
    const Receipt receipt = decode(band + LF + band + LF + "after" + LF);
    ASSERT_EQ(receipt.blocks.size(), 3u);
    EXPECT_EQ(receipt.blocks[0].kind, BlockKind::image);
    EXPECT_EQ(receipt.blocks[1].kind, BlockKind::image);
    const Bitmap& image = receipt.blocks[0].image;
    ASSERT_EQ(image.width, 2);
    ASSERT_EQ(image.height, 24);
    EXPECT_EQ(image.dots[0], 1);             // top of column 0
    EXPECT_EQ(image.dots[23 * 2 + 1], 1);    // bottom of column 1
    EXPECT_EQ(image.dots[23 * 2 + 0], 0);
    EXPECT_EQ(receiptText(receipt, 32),
              frame({row("[IMAGE 2 x 24 dots]"), row("[IMAGE 2 x 24 dots]"), row("after")}));
}

// pL 12 counts ten parameter bytes and two data bytes. 0xFF and the top two bits of 0xC0 make the
// ten black dots; the six padding bits are dropped.
TEST(EscPosPreview, StoredGraphicsPrintTrimmedToTheirWidth) {
    // GS ( L fn 112: 10 dots wide (2 bytes a row), 1 row; then fn 50 prints it.
    const std::string store = GS + "(L" + b(12) + b(0) + "0p0" + b(1) + b(1) + "1" + b(10) + b(0) + b(1) + b(0) +
                              b(0xFF) + b(0xC0);
    const Receipt receipt = decode(store + GS + "(L" + b(2) + b(0) + "02");
    ASSERT_EQ(receipt.blocks.size(), 1u);
    EXPECT_EQ(receipt.blocks[0].image.width, 10);
    EXPECT_EQ(receipt.blocks[0].image.dots, Bytes(10, 1));
}

// The result stays at 32 columns until a line or image needs more. 33 characters, 20 characters
// under GS ! 0x10 (40 columns), and 576 or 640 dots each give 48. A 60-character line also gives
// 48, the widest result seen.
TEST(EscPosPreview, PaperWidthIsTheRollTheReceiptWasMadeFor) {
    const struct {
        std::string bytes;
        int columns;
    } cases[] = {
        {std::string(32, 'x') + LF, 32},
        {std::string(33, 'x') + LF, 48},
        {GS + "!" + b(0x10) + std::string(20, 'x') + LF, 48},
        {GS + "v0" + b(0) + b(72) + b(0) + b(1) + b(0) + std::string(72, '\0'), 48},  // 576 dots
        {std::string(60, 'x') + LF, 48},
        {GS + "v0" + b(0) + b(80) + b(0) + b(1) + b(0) + std::string(80, '\0'), 48},  // 640 dots
    };
    for (const auto& c : cases) EXPECT_EQ(paperColumns(decode(c.bytes)), c.columns) << c.bytes;
}

// Every cut-off point of a busy receipt decodes without reading past the end
// (the sanitizer build would notice) and without inventing content.
TEST(EscPosPreview, EveryPrefixOfAReceiptDecodes) {
    // The whole receipt holds at most nine blocks, so no prefix may decode to more. A command cut
    // short must be dropped rather than counted as unknown, and the full receipt's closing GS V A
    // must decode to a cut block.
    const std::string receipt = ESC + "@" + ESC + "a" + b(1) + GS + "!" + b(0x11) + "Shop" + LF + GS + "k" + b(73) +
                                b(4) + "{B12" + qrStore("abc") + GS + "(k" + b(3) + b(0) + "1Q0" + GS + "v0" + b(0) +
                                b(1) + b(0) + b(2) + b(0) + b(0xAA) + b(0x55) + ESC + "*" + b(0) + b(1) + b(0) +
                                b(0xFF) + GS + "*" + b(1) + b(1) + std::string(8, '\x0f') + GS + "/" + b(0) + ESC +
                                "&" + b(3) + b(65) + b(65) + b(1) + "abc" + b(0x1C) + "q" + b(1) + b(1) + b(0) +
                                b(1) + b(0) + std::string(8, '\0') + GS + "VA" + b(2);
    // Runs from length 0 to the full size, so empty input is decoded too.
    for (std::size_t length = 0; length <= receipt.size(); ++length) {
        const Receipt decoded = decode(receipt.substr(0, length));
        EXPECT_LE(decoded.blocks.size(), 9u);
        EXPECT_EQ(decoded.unknownCommands, 0u) << "prefix " << length;
    }
    EXPECT_EQ(decode(receipt).blocks.back().kind, BlockKind::cut);
}

}  // namespace
}  // namespace billing::escpos
