/*
 * Draws a parsed receipt as a PNG of paper on a grey desk. Painter first scales the font so one
 * glyph advance equals one printer column, then layOut gives each block a top and a height and
 * splits the paper into white pieces at cuts, and paint fills the desk and paper and draws every
 * placed block. Text is set code point by code point in fixed cells, images come from their dots,
 * and barcodes, 2D codes, drawer blocks and dotless images become grey dashed placeholders with
 * labels. releasePictureCaches clears cairo's and fontconfig's static data after drawing.
 */
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "receipt_png.h"

namespace billing::escpos {

namespace {

constexpr int kMargin = 16;        // grey desk around the paper
constexpr int kPaperPadding = 12;  // white paper above the first and below the last line
constexpr int kPaperSide = 12;     // white paper beside the printable width
constexpr int kCutGap = 22;        // between two pieces of paper
constexpr int kLabelFontPixels = 13;
constexpr int kLabelLinePixels = 18;
constexpr int kMaxPictureHeight = 20000;  // about 800 lines; cairo stops at 32767
// Every text row, image and placeholder is positioned from this x.
constexpr int kLeft = kMargin + kPaperSide;  // where the printable width starts
constexpr const char* kFontFamily = "DejaVu Sans Mono";

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// The lead byte's high bits give the UTF-8 sequence length: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives
// 4; ASCII, continuation and invalid bytes count as 1.
std::size_t codePointLength(unsigned char lead) {
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

// substr clamps at the end, so a sequence cut off at the end of the text becomes one shorter piece
// rather than reading past it.
std::vector<std::string> codePoints(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = codePointLength(static_cast<unsigned char>(text[i]));
        out.push_back(text.substr(i, length));
        i += length;
    }
    return out;
}

// The tallest height multiplier in the row times kDotsPerLine; an empty row still takes one line.
int rowHeight(const std::vector<TextRun>& row) {
    int height = 1;
    for (const TextRun& run : row) height = std::max(height, run.style.height);
    return height * kDotsPerLine;
}

// Width in printer columns: each code point takes the run's width multiplier, so "AB" at width 2
// takes 4 columns.
int rowColumns(const std::vector<TextRun>& row) {
    int columns = 0;
    for (const TextRun& run : row) columns += static_cast<int>(codePoints(run.text).size()) * run.style.width;
    return columns;
}

// Leftover room is clamped at 0, so content wider than the paper starts at the left edge; with
// paper 500 and content 300, centre adds 100 and right adds 200.
int alignedX(Align align, int paperLeft, int paperWidth, int contentWidth) {
    const int room = std::max(0, paperWidth - contentWidth);
    return paperLeft + (align == Align::center ? room / 2 : align == Align::right ? room : 0);
}

// Barcodes and 2D codes get a sketch above their label; it is drawn in grey
// and from made-up modules, so nobody mistakes it for a code to scan.
int iconHeight(BlockKind kind) {
    if (kind == BlockKind::barcode) return 30;
    if (kind == BlockKind::code2d) return 50;
    return 0;
}

// Fills a 160-pixel band centred on the paper with bars 1 to 3 pixels wide and gaps 1 to 3 pixels,
// both taken from the label's bytes plus the bar index; an empty label draws nothing, which also
// avoids a modulo by zero.
void drawBarcodeSketch(cairo_t* c, double centre, double top, const std::string& label) {
    if (label.empty()) return;
    double x = centre - 80;
    cairo_set_source_rgb(c, 0.55, 0.55, 0.55);
    for (std::size_t i = 0; x < centre + 80; ++i) {
        const auto b = static_cast<unsigned char>(label[i % label.size()]) + static_cast<unsigned>(i);
        const double bar = 1 + b % 3;
        cairo_rectangle(c, x, top, bar, 24);
        x += bar + 1 + (b / 3) % 3;
    }
    cairo_fill(c);
}

// A 21 by 21 grid of 2-pixel modules with three 7 by 7 finder squares in three corners; the other
// modules come from a generator seeded by a hash of the label, so the same label always gives the
// same sketch.
void drawCodeSketch(cairo_t* c, double centre, double top, const std::string& label) {
    constexpr int kModules = 21, kModule = 2;
    const double left = centre - kModules * kModule / 2.0;
    auto module = [&](int mx, int my) { cairo_rectangle(c, left + mx * kModule, top + my * kModule, kModule, kModule); };
    auto finder = [&](int fx, int fy) {
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 7; ++x) {
                const bool ring = x == 0 || y == 0 || x == 6 || y == 6;
                const bool core = x >= 2 && x <= 4 && y >= 2 && y <= 4;
                if (ring || core) module(fx + x, fy + y);
            }
        }
    };
    cairo_set_source_rgb(c, 0.55, 0.55, 0.55);
    finder(0, 0);
    finder(kModules - 7, 0);
    finder(0, kModules - 7);
    unsigned seed = 2166136261u;
    for (char ch : label) seed = (seed ^ static_cast<unsigned char>(ch)) * 16777619u;
    for (int y = 0; y < kModules; ++y) {
        for (int x = 0; x < kModules; ++x) {
            // Using 8 rather than 7 keeps a one-module empty border around each finder square.
            const bool inFinder = (x < 8 && y < 8) || (x >= kModules - 8 && y < 8) || (x < 8 && y >= kModules - 8);
            // The generator advances on every cell, finder cells included, so each module's value
            // depends on its position.
            seed = seed * 1103515245u + 12345u;
            if (!inFinder && (seed >> 16) % 2 == 1) module(x, y);
        }
    }
    cairo_fill(c);
}

// An image block without dots shows its size in dots unless it carries a label; other kinds show
// their label.
std::string placeholderText(const Block& block) {
    if (block.kind == BlockKind::image) {
        return block.label.empty() ? "IMAGE " + std::to_string(block.image.width) + " x " +
                                         std::to_string(block.image.height) + " dots"
                                   : block.label;
    }
    return block.label;
}

// One block with its place on the picture.
struct Placed {
    const Block* block = nullptr;
    int top = 0;
    int height = 0;
    // Only text blocks fill rows and only placeholders fill labelLines; images and cuts use
    // neither.
    std::vector<std::vector<TextRun>> rows;  // text
    std::vector<std::string> labelLines;    // placeholders
};

class Painter {
public:
    // Paper width in pixels is one pixel per dot: columns times kDotsPerColumn.
    Painter(const Receipt& receipt, int columns)
        : receipt_(receipt), paperWidth_(columns * kDotsPerColumn), columns_(columns) {}

    // measureFonts must run before layOut because wrapLabel relies on labelChars_, and layOut must
    // run before the surface is made because it sets height_.
    Surface paint() {
        measureFonts();
        layOut();
        const int width = paperWidth_ + 2 * (kMargin + kPaperSide);
        Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height_), cairo_surface_destroy);
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
            throw std::runtime_error(std::string("cannot make the picture: ") +
                                     cairo_status_to_string(cairo_surface_status(surface.get())));
        }
        Context cr(cairo_create(surface.get()), cairo_destroy);
        cairo_t* c = cr.get();
        cairo_set_source_rgb(c, 0.85, 0.85, 0.85);
        cairo_paint(c);
        cairo_set_source_rgb(c, 1, 1, 1);
        // Each pair is a top and bottom y of one white piece; the grey desk shows through the gaps
        // between cuts.
        for (const auto& [top, bottom] : paper_) {
            cairo_rectangle(c, kMargin, top, paperWidth_ + 2 * kPaperSide, bottom - top);
            cairo_fill(c);
        }
        for (const Placed& placed : placed_) draw(c, placed);
        // Drawn into the extra 20 pixels layOut adds to height_ when it stopped early.
        if (cutShort_) {
            cairo_set_source_rgb(c, 0.6, 0, 0);
            labelFont(c);
            cairo_move_to(c, kLeft + 4, height_ - 4);
            cairo_show_text(c, "(preview cut short: the receipt is taller than a picture can be)");
        }
        cairo_surface_flush(surface.get());
        return surface;
    }

private:
    const Receipt& receipt_;
    int paperWidth_;
    int columns_;
    // Used as is when the font measurement yields no advance.
    double textSize_ = 20;
    int labelChars_ = 40;
    std::vector<Placed> placed_;
    std::vector<std::pair<int, int>> paper_;  // white pieces, top to bottom
    int height_ = 0;
    bool cutShort_ = false;

    // A font size whose advance is exactly one 12-dot column.
    void measureFonts() {
        Surface probe(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8), cairo_surface_destroy);
        Context cr(cairo_create(probe.get()), cairo_destroy);
        cairo_select_font_face(cr.get(), kFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr.get(), 20);
        cairo_text_extents_t extents;
        cairo_text_extents(cr.get(), "0", &extents);
        // Scales size 20 by the ratio of wanted to measured advance: a "0" advancing 10 pixels at
        // size 20 gives 20 × kDotsPerColumn / 10.
        if (extents.x_advance > 0) textSize_ = 20.0 * kDotsPerColumn / extents.x_advance;
        cairo_set_font_size(cr.get(), kLabelFontPixels);
        cairo_text_extents(cr.get(), "0", &extents);
        // Falls back to 0.6 of the font size when the label font reports no advance.
        const double advance = extents.x_advance > 0 ? extents.x_advance : kLabelFontPixels * 0.6;
        // Label characters that fit the paper width less 24 pixels, with a floor of 8 so narrow
        // paper still shows readable lines.
        labelChars_ = std::max(8, static_cast<int>((paperWidth_ - 24) / advance));
    }

    // Breaks every labelChars_ code points with no regard for words; an empty text still yields
    // one empty line, so the placeholder keeps its box.
    std::vector<std::string> wrapLabel(const std::string& text) const {
        std::vector<std::string> lines;
        std::string line;
        int used = 0;
        for (const std::string& cp : codePoints(text)) {
            if (used == labelChars_) {
                lines.push_back(line);
                line.clear();
                used = 0;
            }
            line += cp;
            ++used;
        }
        if (!line.empty() || lines.empty()) lines.push_back(line);
        return lines;
    }

    void layOut() {
        // y runs down the picture; each paper piece starts at paperTop and gets kPaperPadding of
        // white before its first block.
        int y = kMargin;
        int paperTop = y;
        y += kPaperPadding;
        for (const Block& block : receipt_.blocks) {
            Placed placed;
            placed.block = &block;
            placed.top = y;
            switch (block.kind) {
                case BlockKind::text:
                    placed.rows = printedRows(block, columns_);
                    for (const auto& row : placed.rows) placed.height += rowHeight(row);
                    break;
                case BlockKind::image:
                    // An image with dots takes its dot height; without dots it falls through and
                    // becomes a placeholder.
                    if (!block.image.dots.empty()) {
                        placed.height = block.image.height;
                        break;
                    }
                    [[fallthrough]];
                case BlockKind::barcode:
                case BlockKind::code2d:
                case BlockKind::drawer:
                    placed.labelLines = wrapLabel(placeholderText(block));
                    // Label lines plus 14 pixels of box padding plus the sketch: a barcode with
                    // one label line is 18 + 14 + 30 = 62 pixels.
                    placed.height = static_cast<int>(placed.labelLines.size()) * kLabelLinePixels + 14 + iconHeight(block.kind);
                    break;
                case BlockKind::cut:
                case BlockKind::partialCut:
                    placed.height = kCutGap;
                    break;
            }
            // The block that would push the picture past kMaxPictureHeight, counting the closing
            // padding and margin, is dropped together with every block after it.
            if (y + placed.height + kPaperPadding + kMargin > kMaxPictureHeight) {
                cutShort_ = true;
                break;
            }
            // A cut closes the current piece with padding below its last line, sits in the gap
            // between pieces, and the next piece starts below the gap with fresh padding.
            if (block.kind == BlockKind::cut || block.kind == BlockKind::partialCut) {
                paper_.emplace_back(paperTop, y + kPaperPadding);
                placed.top = y + kPaperPadding;
                y += kPaperPadding + kCutGap;
                paperTop = y;
                y += kPaperPadding;
            } else {
                y += placed.height;
            }
            placed_.push_back(std::move(placed));
        }
        // When the last placed block is a cut, the piece opened after it would be empty, so y
        // falls back to its top and no piece is added.
        const bool endsWithCut = !placed_.empty() && (placed_.back().block->kind == BlockKind::cut ||
                                                      placed_.back().block->kind == BlockKind::partialCut);
        if (!endsWithCut) {
            y += kPaperPadding;
            paper_.emplace_back(paperTop, y);
        } else {
            y = paperTop;  // nothing printed after the last cut
        }
        // Adds room for the cut-short note only when layout stopped early.
        height_ = y + kMargin + (cutShort_ ? 20 : 0);
    }

    void textFont(cairo_t* c, const TextStyle& style) const {
        cairo_select_font_face(c, kFontFamily, CAIRO_FONT_SLANT_NORMAL,
                               style.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_matrix_t matrix;
        // Width and height scale separately, so a double-width run's glyphs fill two columns while
        // keeping their height.
        cairo_matrix_init_scale(&matrix, textSize_ * style.width, textSize_ * style.height);
        cairo_set_font_matrix(c, &matrix);
    }

    static void labelFont(cairo_t* c) {
        cairo_select_font_face(c, kFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(c, kLabelFontPixels);
    }

    void draw(cairo_t* c, const Placed& placed) const {
        const Block& block = *placed.block;
        switch (block.kind) {
            case BlockKind::text: return drawText(c, placed);
            case BlockKind::cut:
            case BlockKind::partialCut: return drawCut(c, placed.top, block.kind == BlockKind::partialCut);
            case BlockKind::image:
                if (!block.image.dots.empty()) return drawImage(c, block, placed.top);
                [[fallthrough]];
            default: return drawPlaceholder(c, placed);
        }
    }

    void drawText(cairo_t* c, const Placed& placed) const {
        int top = placed.top;
        for (const auto& row : placed.rows) {
            const int height = rowHeight(row);
            // Each row is aligned on its own width, so rows of one block can start at different x.
            int x = alignedX(placed.block->align, kLeft, paperWidth_, rowColumns(row) * kDotsPerColumn);
            for (const TextRun& run : row) {
                textFont(c, run.style);
                const int cellWidth = kDotsPerColumn * run.style.width;
                const int cellHeight = kDotsPerLine * run.style.height;
                // The baseline sits 6 pixels per height unit above the row's bottom, so runs of
                // mixed height share one bottom line.
                const double baseline = top + height - 6.0 * run.style.height;
                for (const std::string& cp : codePoints(run.text)) {
                    // Reverse print draws a black cell and then the glyph in white; the underline
                    // below also takes that white.
                    if (run.style.reverse) {
                        cairo_set_source_rgb(c, 0, 0, 0);
                        cairo_rectangle(c, x, top + height - cellHeight, cellWidth, cellHeight);
                        cairo_fill(c);
                        cairo_set_source_rgb(c, 1, 1, 1);
                    } else {
                        cairo_set_source_rgb(c, 0, 0, 0);
                    }
                    cairo_move_to(c, x, baseline);
                    cairo_show_text(c, cp.c_str());
                    if (run.style.underline) {
                        // The underline starts 2 pixels below the baseline and is as thick as the
                        // height multiplier.
                        cairo_rectangle(c, x, baseline + 2, cellWidth, run.style.height);
                        cairo_fill(c);
                    }
                    x += cellWidth;
                }
            }
            top += height;
        }
    }

    void drawImage(cairo_t* c, const Block& block, int top) const {
        const Bitmap& image = block.image;
        // If the surface cannot be made the image is skipped, leaving its laid-out height blank.
        Surface dots(cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height), cairo_surface_destroy);
        if (cairo_surface_status(dots.get()) != CAIRO_STATUS_SUCCESS) return;
        // cairo needs a flush before its pixel data is written directly and mark_dirty after, so
        // the later paint sees the new pixels.
        cairo_surface_flush(dots.get());
        unsigned char* data = cairo_image_surface_get_data(dots.get());
        const int stride = cairo_image_surface_get_stride(dots.get());
        for (int y = 0; y < image.height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
            for (int x = 0; x < image.width; ++x) {
                // RGB24 keeps each pixel in 32 bits with the top byte unused; a set dot is black,
                // a clear one white.
                row[x] = image.dots[static_cast<std::size_t>(y) * image.width + x] ? 0x000000u : 0xFFFFFFu;
            }
        }
        cairo_surface_mark_dirty(dots.get());
        const int x = alignedX(block.align, kLeft, paperWidth_, image.width);
        cairo_save(c);
        cairo_rectangle(c, kLeft, top, paperWidth_, image.height);  // a printer prints nothing past its paper
        cairo_clip(c);
        cairo_set_source_surface(c, dots.get(), x, top);
        cairo_paint(c);
        cairo_restore(c);
    }

    void drawPlaceholder(cairo_t* c, const Placed& placed) const {
        const Block& block = *placed.block;
        // The box is inset 4 pixels at top and bottom inside the placed height; layOut's extra 14
        // pixels pay for this.
        const double left = kLeft, top = placed.top + 4;
        const double width = paperWidth_, height = placed.height - 8;
        cairo_set_source_rgb(c, 0.96, 0.96, 0.96);
        cairo_rectangle(c, left, top, width, height);
        cairo_fill(c);
        const double dash[] = {4.0, 3.0};
        cairo_set_dash(c, dash, 2, 0);
        cairo_set_line_width(c, 1);
        cairo_set_source_rgb(c, 0.6, 0.6, 0.6);
        cairo_rectangle(c, left + 0.5, top + 0.5, width - 1, height - 1);
        cairo_stroke(c);
        cairo_set_dash(c, nullptr, 0, 0);
        const double centre = kLeft + paperWidth_ / 2.0;
        if (block.kind == BlockKind::barcode) drawBarcodeSketch(c, centre, top + 6, block.label);
        if (block.kind == BlockKind::code2d) drawCodeSketch(c, centre, top + 6, block.label);
        labelFont(c);
        cairo_set_source_rgb(c, 0.3, 0.3, 0.3);
        // The first label baseline sits below the sketch, whose height is 0 for kinds without one.
        double y = top + 5 + kLabelFontPixels + iconHeight(block.kind);
        for (const std::string& line : placed.labelLines) {
            cairo_text_extents_t extents;
            cairo_text_extents(c, line.c_str(), &extents);
            // Each line is centred on the paper by its measured advance.
            cairo_move_to(c, kLeft + (paperWidth_ - extents.x_advance) / 2, y);
            cairo_show_text(c, line.c_str());
            y += kLabelLinePixels;
        }
    }

    void drawCut(cairo_t* c, int top, bool partial) const {
        // The cut line runs through the middle of the gap; a partial cut uses shorter dashes.
        const double y = top + kCutGap / 2.0;
        const double dash[] = {partial ? 2.0 : 6.0, 4.0};
        cairo_set_dash(c, dash, 2, 0);
        cairo_set_line_width(c, 1);
        cairo_set_source_rgb(c, 0.35, 0.35, 0.35);
        // The line crosses the whole picture, desk margins included, so the cut reads as
        // separating two pieces.
        cairo_move_to(c, 2, y + 0.5);
        cairo_line_to(c, paperWidth_ + 2 * (kMargin + kPaperSide) - 2, y + 0.5);
        cairo_stroke(c);
        cairo_set_dash(c, nullptr, 0, 0);
        labelFont(c);
        const char* word = partial ? "partial cut" : "cut";
        cairo_text_extents_t extents;
        cairo_text_extents(c, word, &extents);
        const double x = kLeft + paperWidth_ - extents.x_advance;
        // A desk-grey box behind the word keeps the dashes from running through it.
        cairo_set_source_rgb(c, 0.85, 0.85, 0.85);
        cairo_rectangle(c, x - 3, y - 8, extents.x_advance + 6, 16);
        cairo_fill(c);
        cairo_set_source_rgb(c, 0.35, 0.35, 0.35);
        cairo_move_to(c, x, y + 4);
        cairo_show_text(c, word);
    }
};

}  // namespace

void writeReceiptPng(const Receipt& receipt, int columns, const std::filesystem::path& file) {
    // Columns are clamped to at least 1 so the paper and the picture keep a positive width.
    const Surface surface = Painter(receipt, std::max(columns, 1)).paint();
    const cairo_status_t status = cairo_surface_write_to_png(surface.get(), file.string().c_str());
    if (status != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error("cannot write " + file.string() + ": " + cairo_status_to_string(status));
    }
}

// Call only once no picture is being drawn, since both calls clear shared static state that
// drawing uses.
void releasePictureCaches() noexcept {
    cairo_debug_reset_static_data();
    FcFini();
}

}  // namespace billing::escpos
