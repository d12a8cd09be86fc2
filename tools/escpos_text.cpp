// The text form of a receipt preview: a frame as wide as the paper, each
// printed row inside it, and what the frame cannot show named beside it.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

#include "escpos_preview.h"

namespace billing::escpos {

namespace {

// Joins pieces by appending (GCC 12 warns wrongly about "text" + std::string&&).
std::string concat(std::initializer_list<std::string_view> parts) {
    // The sizes are summed first so the result is allocated once before the pieces are appended.
    std::size_t size = 0;
    for (std::string_view part : parts) size += part.size();
    std::string out;
    out.reserve(size);
    for (std::string_view part : parts) out += part;
    return out;
}

// Length of a UTF-8 sequence from its lead byte: 110xxxxx gives 2, 1110xxxx gives 3, 11110xxx
// gives 4. Anything else, a stray continuation byte included, counts as one byte, so every loop
// that steps by this value still moves forward.
std::size_t codePointLength(unsigned char lead) {
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

// `used` is the printed column count, not content.size(), because content may hold multibyte
// characters and wide-character spaces. With columns 10 and used 4, center puts 3 spaces on each
// side and right puts all 6 before. When used exceeds columns, room is 0 and nothing is added.
std::string padded(const std::string& content, std::size_t used, std::size_t columns, Align align) {
    const std::size_t room = columns > used ? columns - used : 0;
    const std::size_t before = align == Align::center ? room / 2 : align == Align::right ? room : 0;
    return std::string(before, ' ') + content + std::string(room - before, ' ');
}

// Empty for the default style, which rowText relies on to skip plain runs; magnification is
// written width first, e.g. "2x1".
std::string styleNote(const TextStyle& style) {
    std::string note;
    auto add = [&](std::string_view word) {
        if (!note.empty()) note += ", ";
        note += word;
    };
    if (style.bold) add("bold");
    if (style.underline) add("underline");
    if (style.reverse) add("reverse");
    if (style.width != 1 || style.height != 1) add(std::to_string(style.width) + "x" + std::to_string(style.height));
    return note;
}

// A note is listed once however many runs share it, and only for runs that print something other
// than spaces, so an empty or all-blank bold run adds no note.
std::string rowText(const std::vector<TextRun>& row, std::size_t columns, Align align) {
    std::string content;
    std::size_t used = 0;
    std::vector<std::string> notes;
    for (const TextRun& run : row) {
        for (std::size_t i = 0; i < run.text.size();) {
            const std::size_t length = codePointLength(static_cast<unsigned char>(run.text[i]));
            content.append(run.text, i, length);
            // A wide character keeps its place on paper: letter, then spaces.
            content.append(static_cast<std::size_t>(run.style.width - 1), ' ');
            used += static_cast<std::size_t>(run.style.width);
            i += length;
        }
        const std::string note = styleNote(run.style);
        const bool visible = run.text.find_first_not_of(' ') != std::string::npos;
        if (visible && !note.empty() && std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(note);
    }
    std::string line = concat({"|", padded(content, used, columns, align), "|"});
    // The first note sits two spaces after the frame and later ones follow "; ", as in "|...|
    // bold; 2x1".
    for (std::size_t i = 0; i < notes.size(); ++i) line += (i == 0 ? "  " : "; ") + notes[i];
    return line + "\n";
}

// Each row holds at most `columns` code points and is padded by that count. A 40-character label
// becomes 42 with its brackets, so at 32 columns it fills one row of 32 and one of 10; an empty
// label still prints "[]".
std::string labelText(const std::string& label, std::size_t columns, Align align) {
    const std::string text = concat({"[", label, "]"});
    std::string out;
    // Labels are cut by bytes, so keep whole UTF-8 sequences together.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start, used = 0;
        while (end < text.size() && used < columns) {
            end += codePointLength(static_cast<unsigned char>(text[end]));
            ++used;
        }
        out += concat({"|", padded(text.substr(start, end - start), used, columns, align), "|\n"});
        start = end;
    }
    return out;
}

// Dashes across the width, with every second one a space for a partial cut. The word is centered
// only when it fits: at 32 columns " cut " (5 characters) starts at column 13.
std::string cutLine(std::size_t columns, bool partial) {
    const std::string word = partial ? " partial cut " : " cut ";
    std::string fill;
    for (std::size_t i = 0; i < columns; ++i) fill += (partial && i % 2 == 1) ? ' ' : '-';
    if (word.size() <= columns) fill.replace((columns - word.size()) / 2, word.size(), word);
    return concat({"+", fill, "+\n"});
}

}  // namespace

// Each character counts as its style width, so at 32 columns a width-2 run gives 16 characters per
// row. A new row starts only when the current one already holds something, so a character wider
// than the paper still sits alone on a row. Neighbouring characters of equal style share one run;
// a style change or a row break starts a new one. There is always at least one row, empty for a
// block without runs, which prints a blank line.
std::vector<std::vector<TextRun>> printedRows(const Block& block, int columns) {
    std::vector<std::vector<TextRun>> rows(1);
    std::size_t used = 0;
    for (const TextRun& run : block.runs) {
        const auto width = static_cast<std::size_t>(run.style.width);
        for (std::size_t i = 0; i < run.text.size();) {
            const std::size_t length = codePointLength(static_cast<unsigned char>(run.text[i]));
            if (used > 0 && used + width > static_cast<std::size_t>(columns)) {
                rows.emplace_back();
                used = 0;
            }
            auto& row = rows.back();
            if (row.empty() || !(row.back().style == run.style)) row.push_back(TextRun{run.style, {}});
            row.back().text.append(run.text, i, length);
            used += width;
            i += length;
        }
    }
    return rows;
}

std::string receiptText(const Receipt& receipt, int columns) {
    // Values below 1 become 1, so the frame and label loops always have room to advance.
    const auto width = static_cast<std::size_t>(std::max(columns, 1));
    const std::string edge = concat({"+", std::string(width, '-'), "+\n"});
    std::string out = edge;
    bool endsWithCut = false;
    for (const Block& block : receipt.blocks) {
        // Cleared for every block, so only a cut as the very last block leaves out the closing
        // edge; the cut line then closes the frame itself.
        endsWithCut = false;
        switch (block.kind) {
            case BlockKind::text:
                for (const auto& row : printedRows(block, columns)) out += rowText(row, width, block.align);
                break;
            case BlockKind::cut:
            case BlockKind::partialCut:
                out += cutLine(width, block.kind == BlockKind::partialCut);
                endsWithCut = true;
                break;
            case BlockKind::image:
                // Without a label the image is named by its size, as "IMAGE 384 x 120 dots".
                out += labelText(block.label.empty() ? concat({"IMAGE ", std::to_string(block.image.width), " x ",
                                                               std::to_string(block.image.height), " dots"})
                                                     : block.label,
                                 width, block.align);
                break;
            case BlockKind::barcode:
            case BlockKind::code2d:
            case BlockKind::drawer:
                out += labelText(block.label, width, block.align);
                break;
        }
    }
    if (!endsWithCut) out += edge;
    if (receipt.unknownCommands > 0) {
        out += concat({"(", std::to_string(receipt.unknownCommands), " unknown command",
                       receipt.unknownCommands == 1 ? "" : "s", " skipped)\n"});
    }
    return out;
}

}  // namespace billing::escpos
