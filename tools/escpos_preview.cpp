/*
 * Turns raw ESC/POS printer bytes into a Receipt for preview: text lines made of styled runs, plus
 * separate blocks for barcodes, 2D codes, images, cuts and drawer pulses. decodeEscPos runs a
 * Decoder that walks the bytes once. step handles control and printable bytes, and the ESC, GS, FS
 * and DLE dispatchers change style, alignment or code page, emit a block, or skip parameters. Text
 * gathers in the pending line until LF, FF or a block ends it, and stored 2D data and graphics
 * wait for their print command. A command cut short by the end of data ends decoding.
 */
#include "escpos_preview.h"

#include <algorithm>
#include <map>
#include <optional>

#include "escpos_detail.h"

namespace billing::escpos {

namespace {

using namespace detail;

// Control bytes that step and the command dispatchers recognise.
constexpr std::uint8_t LF = 0x0A, HT = 0x09, CR = 0x0D, FF = 0x0C, DLE = 0x10, ESC = 0x1B, FS = 0x1C, GS = 0x1D;
// HT advances to the next multiple of this many columns.
constexpr int kTabColumns = 8;

class Decoder {
public:
    explicit Decoder(ByteView bytes) : in_(bytes) {}

    // Text left without a final LF still becomes a line; a pending line without text is dropped.
    Receipt run() {
        while (at_ < in_.size()) step();
        if (lineHasText()) endLine();
        return std::move(out_);
    }

private:
    ByteView in_;
    // Read position; handlers move it past the bytes they consume, or to the end when a command is
    // cut short.
    std::size_t at_ = 0;
    Receipt out_;
    TextStyle style_;
    Align align_ = Align::left;
    // 0 or 16 selects a table in printableByte; other values print high bytes as "?".
    int codePage_ = 0;
    Block line_;
    bool lineStarted_ = false;  // the line's alignment is fixed by its first character
    bool lineHasImage_ = false;  // a bit image band fills the line: its LF adds no blank line
    // GS ( k data stored by function 80, keyed by the symbol type cn, and printed by function 81.
    std::map<std::uint8_t, Bytes> stored2d_;
    // Set by graphics function 112, then emitted and cleared by function 50.
    std::optional<Bitmap> storedGraphics_;
    // Defined by GS *, and printed by GS / as often as it is requested.
    std::optional<Bitmap> downloadedImage_;

    bool has(std::size_t n) const { return in_.size() - at_ >= n; }
    std::uint8_t byteAt(std::size_t offset) const { return in_[at_ + offset]; }
    // Drops a command that the data ends inside of.
    void truncated() { at_ = in_.size(); }
    // Counts the command and skips its assumed length, so decoding carries on after it.
    void unknown(std::size_t length) {
        ++out_.unknownCommands;
        at_ += length;
    }

    bool lineHasText() const {
        return std::any_of(line_.runs.begin(), line_.runs.end(), [](const TextRun& r) { return !r.text.empty(); });
    }

    // A new run starts whenever the style differs from the last one, so "ab" in bold followed by
    // "c" in plain gives two runs.
    void putText(const std::string& text) {
        if (!lineStarted_) {
            line_.align = align_;
            lineStarted_ = true;
        }
        if (line_.runs.empty() || !(line_.runs.back().style == style_)) line_.runs.push_back(TextRun{style_, {}});
        line_.runs.back().text += text;
    }

    // A line holding only a bit image band is dropped at its LF, while an empty line without an
    // image is kept as a blank line.
    void endLine() {
        if (!lineStarted_) line_.align = align_;
        if (lineHasText() || !lineHasImage_) out_.blocks.push_back(std::move(line_));
        line_ = Block{};
        lineStarted_ = false;
        lineHasImage_ = false;
    }

    // With text pending, the first feed ends that line and the rest are blank lines, e.g. n = 3
    // after "Total" gives "Total" plus two blanks. Without text, the image flag is cleared so that
    // each feed adds a blank line.
    void feedLines(int lines) {
        int blanks = lines;
        if (lineHasText()) {
            endLine();
            --blanks;
        } else {
            lineHasImage_ = false;
        }
        for (int i = 0; i < blanks; ++i) endLine();
    }

    // Barcodes, cuts and images start on a line of their own.
    void emit(Block block) {
        // Pending text is ended first so the block comes after it; the block takes the current
        // alignment.
        if (lineHasText()) endLine();
        block.align = align_;
        out_.blocks.push_back(std::move(block));
    }

    void emitLabel(BlockKind kind, std::string label) {
        Block block;
        block.kind = kind;
        block.label = std::move(label);
        emit(std::move(block));
    }

    void emitImage(Bitmap image, std::string label = {}) {
        Block block;
        block.kind = BlockKind::image;
        block.label = std::move(label);
        block.image = std::move(image);
        emit(std::move(block));
    }

    // Pads with spaces up to the next stop, counting each space at the current width; e.g. at
    // column 5 with double width, two spaces take it to 9.
    void tab() {
        std::size_t columns = lineColumns(line_);
        const std::size_t stop = (columns / kTabColumns + 1) * kTabColumns;
        for (; columns < stop; columns += static_cast<std::size_t>(style_.width)) putText(" ");
    }

    // ESC @ restores default style, alignment and code page, but keeps stored images, 2D data and
    // the blocks emitted so far.
    void reset() {
        style_ = TextStyle{};
        align_ = Align::left;
        codePage_ = 0;
        line_ = Block{};  // the buffer is cleared, not printed
        lineStarted_ = false;
        lineHasImage_ = false;
    }

    // Bytes below 0x20 that are not handled above are consumed without output.
    void step() {
        const std::uint8_t b = in_[at_];
        switch (b) {
            case LF: ++at_; endLine(); return;
            // FF ends a line only when it has text, unlike LF, which can add a blank line.
            case FF: ++at_; if (lineHasText()) endLine(); return;
            case HT: ++at_; tab(); return;
            case CR: ++at_; return;
            case ESC: escCommand(); return;
            case GS: gsCommand(); return;
            case FS: fsCommand(); return;
            case DLE: dleCommand(); return;
            default: break;
        }
        ++at_;
        if (b >= 0x20) putText(printableByte(b, codePage_));
    }

    // Skips `params` bytes after a two-byte command.
    void skip(std::size_t params) {
        // Called after the caller has read its parameters; a command the data ends inside stops
        // decoding.
        if (!has(2 + params)) return truncated();
        at_ += 2 + params;
    }

    void escCommand() {
        if (!has(2)) return truncated();
        const std::uint8_t c = byteAt(1);
        auto param = [&](std::size_t i) { return byteAt(2 + i); };
        switch (c) {
            case '@': at_ += 2; reset(); return;
            case '!':
                if (!has(3)) return truncated();
                // One byte packs bold (bit 3), double height (bit 4), double width (bit 5) and
                // underline (bit 7); e.g. 0x38 sets bold plus double height and width.
                style_.bold = param(0) & 0x08;
                style_.height = (param(0) & 0x10) ? 2 : 1;
                style_.width = (param(0) & 0x20) ? 2 : 1;
                style_.underline = param(0) & 0x80;
                return skip(1);
            case 'E': case 'G':
                if (!has(3)) return truncated();
                style_.bold = param(0) & 1;
                return skip(1);
            case '-':
                if (!has(3)) return truncated();
                style_.underline = (param(0) & 3) != 0;
                return skip(1);
            case 'a':
                if (!has(3)) return truncated();
                // Only the low two bits matter: 1 centre, 2 right, 0 or 3 left.
                align_ = (param(0) & 3) == 1 ? Align::center : (param(0) & 3) == 2 ? Align::right : Align::left;
                return skip(1);
            case 't':
                if (!has(3)) return truncated();
                codePage_ = param(0);
                return skip(1);
            case 'd':
                if (!has(3)) return truncated();
                // skip leaves at_ just after the parameter, so in_[at_ - 1] is n.
                skip(1);
                return feedLines(in_[at_ - 1]);
            case 'J':
                if (!has(3)) return truncated();
                skip(1);
                // Dots are rounded to the nearest whole line by adding half a line before
                // dividing, so fewer than half a line of dots feeds nothing.
                return feedLines((in_[at_ - 1] + kDotsPerLine / 2) / kDotsPerLine);
            case 'p': return skipThen(3, [&] { emitLabel(BlockKind::drawer, "CASH DRAWER PULSE"); });
            case 'i': at_ += 2; emitLabel(BlockKind::cut, {}); return;
            case 'm': at_ += 2; emitLabel(BlockKind::partialCut, {}); return;
            case '*': return escBitImage();
            case '&': return escUserCharacters();
            case 'D': {  // tab stops, up to 32, ended by NUL
                // Reads up to 32 stop bytes and consumes the NUL when present; data ending before
                // a NUL or the 32nd stop drops the command.
                std::size_t n = 2;
                while (at_ + n < in_.size() && in_[at_ + n] != 0 && n < 2 + 32) ++n;
                if (at_ + n >= in_.size()) return truncated();
                at_ += n + (in_[at_ + n] == 0 ? 1 : 0);
                return;
            }
            case '(': return longCommand(3, 2);
            // Commands without parameters that leave the preview unchanged.
            case '2': case '<': case 'S': case 'L': case FF: at_ += 2; return;
            // Commands with one parameter byte that leave the preview unchanged.
            case ' ': case '%': case '3': case '=': case '?': case 'M': case 'R': case 'T': case 'U':
            case 'V': case 'e': case 'r': case 'u': case '{':
                return skip(1);
            case '$': case '\\': return skip(2);
            case 'c': return skip(2);
            case 'W': return skip(8);
            default: return unknown(2);
        }
    }

    template <class Fn>
    void skipThen(std::size_t params, Fn fn) {
        if (!has(2 + params)) return truncated();
        at_ += 2 + params;
        fn();
    }

    void escBitImage() {
        if (!has(5)) return truncated();
        const std::uint8_t m = byteAt(2);
        const int columns = byteAt(3) | (byteAt(4) << 8);
        // Modes 32 and 33 are 24-dot bands of three bytes per column; modes 0 and 1 are 8-dot
        // bands.
        const int bytesPerColumn = (m == 32 || m == 33) ? 3 : 1;
        if (m != 0 && m != 1 && m != 32 && m != 33) return unknown(5);
        const std::size_t length = static_cast<std::size_t>(columns) * bytesPerColumn;
        if (!has(5 + length)) return truncated();
        Bitmap band = columnImage(in_.subspan(at_ + 5, length), columns, bytesPerColumn);
        at_ += 5 + length;
        // 8-dot bands are printed three dots tall per dot, single density twice as wide.
        band = scaled(std::move(band), (m == 0 || m == 32) ? 2 : 1, bytesPerColumn == 1 ? 3 : 1);
        emitImage(std::move(band));
        // Set after emitting, so the LF that ends this band adds no blank line.
        lineHasImage_ = true;
    }

    void escUserCharacters() {
        if (!has(5)) return truncated();
        // Each character is one width byte x followed by x * y bytes, walked only to find the
        // command's end; e.g. y = 3 and widths 12 and 10 take 5 + 37 + 31 bytes.
        const std::size_t y = byteAt(2);
        const int first = byteAt(3), last = byteAt(4);
        std::size_t n = 5;
        for (int ch = first; ch <= last; ++ch) {
            if (at_ + n >= in_.size()) return truncated();
            const std::size_t x = in_[at_ + n];
            n += 1 + x * y;
        }
        if (at_ + n > in_.size()) return truncated();
        at_ += n;
    }

    // "<prefix> pL pH payload" (or four length bytes); returns the payload
    // and moves past it, or nothing when the data ends inside it.
    std::optional<ByteView> payload(std::size_t prefix, std::size_t lengthBytes) {
        if (!has(prefix + lengthBytes)) {
            truncated();
            return std::nullopt;
        }
        std::size_t length = 0;
        // Little-endian length, e.g. bytes 0x10 then 0x01 give 272.
        for (std::size_t i = 0; i < lengthBytes; ++i) length |= static_cast<std::size_t>(byteAt(prefix + i)) << (8 * i);
        if (!has(prefix + lengthBytes + length)) {
            truncated();
            return std::nullopt;
        }
        const ByteView body = in_.subspan(at_ + prefix + lengthBytes, length);
        at_ += prefix + lengthBytes + length;
        return body;
    }

    // Reads only the length, to step over the whole command.
    void longCommand(std::size_t prefix, std::size_t lengthBytes) { payload(prefix, lengthBytes); }

    void gsCommand() {
        if (!has(2)) return truncated();
        const std::uint8_t c = byteAt(1);
        switch (c) {
            case '!':
                if (!has(3)) return truncated();
                // Width and height factors from 1 to 8 come from the high and low nibbles, e.g.
                // 0x11 gives double width and double height.
                style_.width = ((byteAt(2) >> 4) & 7) + 1;
                style_.height = (byteAt(2) & 7) + 1;
                return skip(1);
            case 'B':
                if (!has(3)) return truncated();
                style_.reverse = byteAt(2) & 1;
                return skip(1);
            case 'V': return cut();
            case 'k': return barcode();
            case 'v': return rasterBitImage();
            case '(': return gsLong();
            case '8':
                if (has(3) && byteAt(2) == 'L') {
                    // GS 8 L carries a four-byte length; other GS 8 forms count as unknown.
                    if (const auto body = payload(3, 4)) graphics(*body);
                    return;
                }
                return unknown(2);
            case '*': return defineDownloadedImage();
            case '/':
                if (!has(3)) return truncated();
                skip(1);
                if (downloadedImage_) {
                    // m from GS / m: bit 0 doubles the width and bit 1 doubles the height.
                    const std::uint8_t m = in_[at_ - 1];
                    emitImage(scaled(*downloadedImage_, (m & 1) ? 2 : 1, (m & 2) ? 2 : 1));
                }
                return;
            case ':': case 'c': at_ += 2; return;
            case 'H': case 'I': case 'a': case 'b': case 'f': case 'h': case 'r': case 'w': case 'E': case 'T':
                return skip(1);
            case 'L': case 'P': case 'W': case '$': case '\\': return skip(2);
            case '^': return skip(3);
            default: return unknown(2);
        }
    }

    void cut() {
        if (!has(3)) return truncated();
        const std::uint8_t m = byteAt(2);
        // These modes carry an extra feed byte, skipped together with the mode byte.
        const bool withFeed = m == 65 || m == 66 || m == 97 || m == 98 || m == 103 || m == 104;
        if (!withFeed && m != 0 && m != 1 && m != 48 && m != 49) return unknown(3);
        skip(withFeed ? 2 : 1);
        const bool partial = m == 1 || m == 49 || m == 66 || m == 98 || m == 104;
        emitLabel(partial ? BlockKind::partialCut : BlockKind::cut, {});
    }

    void barcode() {
        if (!has(3)) return truncated();
        const std::uint8_t m = byteAt(2);
        ByteView data;
        // Forms 0 to 6 end at a NUL, consumed with the data; forms 65 to 79 give the length in the
        // byte after m.
        if (m <= 6) {
            std::size_t end = at_ + 3;
            while (end < in_.size() && in_[end] != 0) ++end;
            if (end >= in_.size()) return truncated();
            data = in_.subspan(at_ + 3, end - (at_ + 3));
            at_ = end + 1;
        } else if (m >= 65 && m <= 79) {
            if (!has(4)) return truncated();
            const std::size_t n = byteAt(3);
            if (!has(4 + n)) return truncated();
            data = in_.subspan(at_ + 4, n);
            at_ += 4 + n;
        } else {
            return unknown(3);
        }
        // Types 73 and 74 carry Code 128 set switches, which code128Text decodes.
        const std::string text = (m == 73 || m == 74) ? code128Text(data) : readableText(data);
        emitLabel(BlockKind::barcode, concat({"BARCODE ", barcodeName(m), ": ", text}));
    }

    void rasterBitImage() {
        if (!has(8)) return truncated();
        // Only 0 or '0' is accepted as the first parameter; anything else counts as unknown.
        if (byteAt(2) != 0 && byteAt(2) != '0') return unknown(3);
        const std::uint8_t m = byteAt(3);
        const int widthBytes = byteAt(4) | (byteAt(5) << 8);
        const int height = byteAt(6) | (byteAt(7) << 8);
        const std::size_t length = static_cast<std::size_t>(widthBytes) * static_cast<std::size_t>(height);
        if (!has(8 + length)) return truncated();
        Bitmap image = rasterImage(in_.subspan(at_ + 8, length), widthBytes, height);
        at_ += 8 + length;
        // Same scaling bits as GS /: bit 0 doubles the width and bit 1 the height.
        emitImage(scaled(std::move(image), (m & 1) ? 2 : 1, (m & 2) ? 2 : 1));
    }

    void gsLong() {
        if (!has(3)) return truncated();
        const std::uint8_t kind = byteAt(2);
        const auto body = payload(3, 2);
        if (!body) return;
        if (kind == 'k') return code2d(*body);
        if (kind == 'L') return graphics(*body);
    }

    void code2d(ByteView body) {
        if (body.size() < 2) return;
        const std::uint8_t cn = body[0], fn = body[1];
        // The data starts after cn, fn and one more byte, e.g. body {49, 80, 48, 'A', 'B', 'C'}
        // stores "ABC" under 49.
        if (fn == 80 && body.size() >= 3) stored2d_[cn] = Bytes(body.begin() + 3, body.end());
        if (fn == 81) {
            const auto found = stored2d_.find(cn);
            // Printing with nothing stored gives an empty label text.
            const std::string data = found == stored2d_.end() ? std::string() : readableText(found->second);
            emitLabel(BlockKind::code2d, concat({code2dName(cn), ": ", data}));
        }
    }

    // GS ( L / GS 8 L: raster graphics kept in the print buffer (fn 112),
    // printed by fn 50. Only the first colour is drawn.
    void graphics(ByteView body) {
        if (body.size() < 2) return;
        const std::uint8_t fn = body[1];
        if (fn == 50 && storedGraphics_) {
            emitImage(std::move(*storedGraphics_));
            storedGraphics_.reset();
            return;
        }
        // Header bytes 3 and 4 are the x and y scale (2 doubles), byte 5 the colour, and bytes 6
        // to 9 the width and height in dots.
        if (fn != 112 || body.size() < 10) return;
        const int sx = body[3] == 2 ? 2 : 1, sy = body[4] == 2 ? 2 : 1;
        const int width = body[6] | (body[7] << 8), height = body[8] | (body[9] << 8);
        // Rows are padded to whole bytes, e.g. a width of 10 takes 2 bytes per row.
        const int widthBytes = (width + 7) / 8;
        if (body.size() < 10 + static_cast<std::size_t>(widthBytes) * static_cast<std::size_t>(height)) return;
        // Data for another colour is ignored once an image is stored; data for colour 49 always
        // replaces it.
        if (body[5] != 49 && storedGraphics_) return;
        Bitmap image = rasterImage(body.subspan(10), widthBytes, height);
        image.width = width;  // drop the padding bits of each row
        Bitmap trimmed{width, height, {}};
        trimmed.dots.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) {
            // Each padded row is widthBytes * 8 dots, of which only the first width are copied.
            const auto row = image.dots.begin() + static_cast<std::ptrdiff_t>(y) * widthBytes * 8;
            trimmed.dots.insert(trimmed.dots.end(), row, row + width);
        }
        storedGraphics_ = scaled(std::move(trimmed), sx, sy);
    }

    void defineDownloadedImage() {
        if (!has(4)) return truncated();
        const int x = byteAt(2), y = byteAt(3);
        const std::size_t length = static_cast<std::size_t>(x) * static_cast<std::size_t>(y) * 8;
        if (!has(4 + length)) return truncated();
        // x * 8 columns of y bytes each, so x = 2 and y = 3 give a 16 by 24 dot image from 48
        // bytes.
        downloadedImage_ = columnImage(in_.subspan(at_ + 4, length), x * 8, y);
        at_ += 4 + length;
    }

    void fsCommand() {
        if (!has(2)) return truncated();
        const std::uint8_t c = byteAt(1);
        switch (c) {
            case '&': case '.': at_ += 2; return;
            case '!': case '-': case 'C': case 'W': return skip(1);
            case 'S': return skip(2);
            // Two parameter bytes plus 72 bytes of character data.
            case '2': return skip(2 + 72);
            case 'p':
                if (!has(4)) return truncated();
                skip(2);
                // Stored images are not held by the decoder, so FS p shows an empty image labelled
                // with the image number.
                emitImage(Bitmap{}, concat({"STORED IMAGE ", std::to_string(in_[at_ - 2])}));
                return;
            case 'q': return defineStoredImages();
            case '(': return longCommand(3, 2);
            default: return unknown(2);
        }
    }

    void defineStoredImages() {
        if (!has(3)) return truncated();
        const int count = byteAt(2);
        std::size_t n = 3;
        for (int i = 0; i < count; ++i) {
            if (at_ + n + 4 > in_.size()) return truncated();
            // Each image has a little-endian x and y followed by x * y * 8 data bytes; they are
            // skipped, not kept.
            const std::size_t x = in_[at_ + n] | (in_[at_ + n + 1] << 8);
            const std::size_t y = in_[at_ + n + 2] | (in_[at_ + n + 3] << 8);
            n += 4 + x * y * 8;
        }
        if (at_ + n > in_.size()) return truncated();
        at_ += n;
    }

    void dleCommand() {
        if (!has(2)) return truncated();
        const std::uint8_t c = byteAt(1);
        if (c == 0x04 || c == 0x05) return skip(1);  // status requests
        if (c == 0x14) return skip(3);                // real-time pulse and friends
        ++at_;                                        // a lone DLE prints nothing
    }
};

}  // namespace

Receipt decodeEscPos(ByteView bytes) { return Decoder(bytes).run(); }

// Counts code points rather than bytes, each weighted by its run's width, so "é" in a double-width
// run counts 2.
std::size_t lineColumns(const Block& block) {
    std::size_t columns = 0;
    for (const TextRun& run : block.runs) {
        for (unsigned char c : run.text) {
            if ((c & 0xC0) != 0x80) columns += static_cast<std::size_t>(run.style.width);
        }
    }
    return columns;
}

// Any text line wider than 32 columns, or an image wider than 32 columns of dots, selects
// 48-column paper; otherwise the paper is 32 columns.
int paperColumns(const Receipt& receipt) {
    for (const Block& block : receipt.blocks) {
        if (block.kind == BlockKind::text && lineColumns(block) > 32) return 48;
        if (block.kind == BlockKind::image && block.image.width > 32 * kDotsPerColumn) return 48;
    }
    return 32;
}

}  // namespace billing::escpos
