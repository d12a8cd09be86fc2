// What the receipt reader needs besides the commands themselves: code
// pages, labels for barcodes and 2D codes, and bitmaps.
#include "escpos_detail.h"

#include <map>
#include <string_view>

namespace billing::escpos::detail {

// Sums the sizes first so the result is allocated only once.
std::string concat(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (std::string_view part : parts) size += part.size();
    std::string out;
    out.reserve(size);
    for (std::string_view part : parts) out += part;
    return out;
}

namespace {

// The upper halves of the two code pages receipts use most: PC437 (the
// printers' power-on default, ESC t 0) and Windows-1252 (ESC t 16).
constexpr std::string_view kPc437High =
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
// One code point per byte from 0x80 to 0x9F, indexed by byte - 0x80 in printableByte; bytes from
// 0xA0 up need no table, as printableByte encodes them directly.
constexpr std::string_view kCp1252Control = "€?‚ƒ„…†‡ˆ‰Š‹Œ?Ž??‘’“”•–—˜™š›œ?žŸ";

// Sequence length from a UTF-8 lead byte; 0 for a continuation byte or a lead above 0xF7, which
// readableText treats as invalid.
std::size_t utf8Length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

// The n-th code point of a UTF-8 literal above, as its UTF-8 bytes.
std::string_view nthCodePoint(std::string_view text, std::size_t n) {
    // Walks the literal one sequence at a time, e.g. n = 2 skips two sequences and returns the
    // third; an n past the end gives "?".
    std::size_t at = 0;
    for (std::size_t i = 0; at < text.size(); ++i) {
        const std::size_t length = utf8Length(static_cast<unsigned char>(text[at]));
        if (i == n) return text.substr(at, length);
        at += length;
    }
    return "?";
}

// Encodes only code points below 0x10000; printableByte passes 0xA0 to 0xFF, which take the
// two-byte branch, e.g. 0xE9 gives 0xC3 0xA9.
void appendCodePoint(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

// Printable ASCII passes straight through, while other bytes below 0x80 and 0x7F become "?". For
// code page 0, byte 0x82 maps to the third code point of kPc437High. Any code page other than 0 or
// 16 prints high bytes as "?".
std::string printableByte(std::uint8_t byte, int codePage) {
    if (byte >= 0x20 && byte < 0x7F) return std::string(1, static_cast<char>(byte));
    if (byte < 0x80 || byte == 0x7F) return "?";
    if (codePage == 0) return std::string(nthCodePoint(kPc437High, byte - 0x80));
    if (codePage == 16) {
        if (byte < 0xA0) return std::string(nthCodePoint(kCp1252Control, byte - 0x80));
        std::string out;
        appendCodePoint(out, byte);  // Latin-1 from 0xA0 up
        return out;
    }
    return "?";
}

// Decodes one sequence at a time; each rejected byte becomes one "?" and decoding resumes at the
// next byte, so "a\x80b" gives "a?b". ASCII control bytes are rejected as well.
std::string readableText(ByteView bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::uint8_t lead = bytes[i];
        std::size_t length = utf8Length(lead);
        bool valid = length > 0 && i + length <= bytes.size() && !(length == 1 && (lead < 0x20 || lead == 0x7F));
        for (std::size_t k = 1; valid && k < length; ++k) valid = (bytes[i + k] & 0xC0) == 0x80;
        if (valid && length > 1) {
            // Overlong forms and surrogates are not text.
            const std::uint8_t second = bytes[i + 1];
            // 0xC0 and 0xC1 only start overlong forms, 0xE0 needs a second byte of 0xA0 or more,
            // and 0xED below 0xA0 keeps surrogates out. 0xF0 needs 0x90 or more, and nothing above
            // U+10FFFF (0xF4 then 0x90 or more, or a lead past 0xF4) is accepted.
            if ((length == 2 && lead < 0xC2) || (length == 3 && lead == 0xE0 && second < 0xA0) ||
                (length == 3 && lead == 0xED && second >= 0xA0) || (length == 4 && lead == 0xF0 && second < 0x90) ||
                (length == 4 && (lead > 0xF4 || (lead == 0xF4 && second >= 0x90)))) {
                valid = false;
            }
        }
        if (!valid) {
            out += '?';
            ++i;
            continue;
        }
        out.append(reinterpret_cast<const char*>(bytes.data() + i), length);
        i += length;
    }
    return out;
}

// Numbers 0 to 6 and 65 to 71 name the same symbologies in the two GS k forms; unknown numbers
// print as "TYPE n", e.g. 80 gives "TYPE 80".
std::string barcodeName(std::uint8_t m) {
    static const std::map<int, std::string_view> names = {
        {0, "UPC-A"}, {1, "UPC-E"}, {2, "EAN13"}, {3, "EAN8"}, {4, "CODE39"}, {5, "ITF"}, {6, "CODABAR"},
        {65, "UPC-A"}, {66, "UPC-E"}, {67, "EAN13"}, {68, "EAN8"}, {69, "CODE39"}, {70, "ITF"}, {71, "CODABAR"},
        {72, "CODE93"}, {73, "CODE128"}, {74, "GS1-128"}, {75, "GS1 DATABAR OMNIDIRECTIONAL"},
        {76, "GS1 DATABAR TRUNCATED"}, {77, "GS1 DATABAR LIMITED"}, {78, "GS1 DATABAR EXPANDED"},
        {79, "CODE128 AUTO"}};
    const auto found = names.find(m);
    return found == names.end() ? concat({"TYPE ", std::to_string(m)}) : std::string(found->second);
}

// Code 128 data carries its code-set switches inline ("{B", "{C"); in set C
// each byte stands for two digits.
std::string code128Text(ByteView data) {
    // Set A and B bytes gather in plain and go through readableText in runs; a set C byte flushes
    // them first so the output keeps the data's order.
    std::string out;
    bool setC = false;
    Bytes plain;
    auto flush = [&] {
        out += readableText(plain);
        plain.clear();
    };
    for (std::size_t i = 0; i < data.size(); ++i) {
        // A '{' as the last byte has no code after it and is kept as an ordinary character.
        if (data[i] == '{' && i + 1 < data.size()) {
            // "{{" is an escaped brace, "{A", "{B" and "{C" switch sets, and any other pair is
            // dropped.
            const std::uint8_t code = data[++i];
            if (code == '{') {
                plain.push_back('{');
            } else if (code == 'A' || code == 'B' || code == 'C') {
                setC = code == 'C';
            }
            continue;  // FNC and shift codes print nothing
        }
        if (setC) {
            flush();
            // Only the last two decimal digits are printed, e.g. byte 12 gives "12" and byte 105
            // gives "05".
            const int value = data[i];
            out += static_cast<char>('0' + (value / 10) % 10);
            out += static_cast<char>('0' + value % 10);
        } else {
            plain.push_back(data[i]);
        }
    }
    flush();
    return out;
}

// Names for the cn byte of GS ( k; other values print as "2D CODE n".
std::string code2dName(std::uint8_t cn) {
    switch (cn) {
        case 48: return "PDF417";
        case 49: return "QR CODE";
        case 50: return "MAXICODE";
        case 51: return "GS1 DATABAR";
        case 52: return "COMPOSITE SYMBOL";
        case 53: return "AZTEC CODE";
        case 54: return "DATAMATRIX";
        default: return concat({"2D CODE ", std::to_string(cn)});
    }
}

// Upscales by whole factors, each source dot filling an sx by sy block; e.g. a 2x1 image scaled by
// (2, 3) becomes 4x3.
Bitmap scaled(Bitmap image, int sx, int sy) {
    if (sx == 1 && sy == 1) return image;
    Bitmap out;
    out.width = image.width * sx;
    out.height = image.height * sy;
    out.dots.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            out.dots[static_cast<std::size_t>(y) * out.width + x] =
                image.dots[static_cast<std::size_t>(y / sy) * image.width + x / sx];
        }
    }
    return out;
}

// Rows of `widthBytes` bytes, most significant bit leftmost.
Bitmap rasterImage(ByteView data, int widthBytes, int height) {
    Bitmap image;
    // The width is always a multiple of 8, and graphics trims the padding afterwards; data must
    // hold widthBytes * height bytes, which each caller checks first.
    image.width = widthBytes * 8;
    image.height = height;
    image.dots.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Dot x of row y is bit 7 - x % 8 of byte x / 8 in that row, e.g. x = 9 reads bit 6 of
            // the row's second byte.
            const std::uint8_t byte = data[static_cast<std::size_t>(y) * widthBytes + x / 8];
            image.dots[static_cast<std::size_t>(y) * image.width + x] = (byte >> (7 - x % 8)) & 1;
        }
    }
    return image;
}

// Columns of `bytesPerColumn` bytes, top dot in the most significant bit.
Bitmap columnImage(ByteView data, int columns, int bytesPerColumn) {
    Bitmap image;
    // Column-major: byte x * bytesPerColumn + y / 8 holds dot y of column x; with 3 bytes per
    // column, dot 10 is bit 5 of the column's second byte.
    image.width = columns;
    image.height = bytesPerColumn * 8;
    image.dots.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    for (int x = 0; x < columns; ++x) {
        for (int y = 0; y < image.height; ++y) {
            const std::uint8_t byte = data[static_cast<std::size_t>(x) * bytesPerColumn + y / 8];
            image.dots[static_cast<std::size_t>(y) * image.width + x] = (byte >> (7 - y % 8)) & 1;
        }
    }
    return image;
}

}  // namespace billing::escpos::detail
