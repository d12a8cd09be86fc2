/*
 * Tests saveDocument and cleanSuggestedName. A request's base64 text is checked against a size
 * limit and decoded before the save dialog opens. The host's savePath stands for the file the user
 * picks, and an unset savePath stands for a cancel. The chosen file is written through a ".new"
 * sibling that replaces the target, so a failed write leaves the old file in place. Suggested
 * names have their forbidden path characters replaced and are cut to a limit counted in UTF-16
 * units.
 */
#include <gtest/gtest.h>

#include <string>

#include "documents/save.h"
#include "support/fake_host.h"
#include "support/test_support.h"
#include "util/text.h"

namespace billing {
namespace {

using test::errorOf;
using test::FakeHost;
using test::TempDir;

// This is a standard base64 encoder. Each group of 3 bytes becomes 4 characters, and a trailing 1
// or 2 bytes are padded with "==" or "=".
std::string base64Of(std::string_view text) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= text.size(); i += 3) {
        // The three bytes are packed into 24 bits, then read out as four 6-bit indices from the
        // top bits down.
        const unsigned v = (std::uint8_t(text[i]) << 16) | (std::uint8_t(text[i + 1]) << 8) | std::uint8_t(text[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
    }
    if (text.size() - i == 1) {
        const unsigned v = std::uint8_t(text[i]) << 16;
        out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], '=', '='};
    } else if (text.size() - i == 2) {
        const unsigned v = (std::uint8_t(text[i]) << 16) | (std::uint8_t(text[i + 1]) << 8);
        out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], '='};
    }
    return out;
}

// "€" is three UTF-8 bytes but one UTF-16 unit, so this builds text whose byte length and unit
// count differ.
std::string euros(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "€";
    return text;
}

TEST(SaveDocument, SuggestedNameIsCleanedAndCut) {
    const std::string emoji = "\xF0\x9F\xA7\xBE";  // one character, two UTF-16 units
    const struct {
        std::string name;
        std::string offered;
    } cases[] = {
        {"Bill/17:paid?.pdf", "Bill_17_paid_.pdf"},
        {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"  tabs\tand\x01control ok.csv", "  tabs\tand\x01control ok.csv"},
        {"Rechnung Müller €.json", "Rechnung Müller €.json"},
        {std::string(200, 'n') + ".json", std::string(180, 'n')},
        {std::string(180, 'n'), std::string(180, 'n')},
        // 179 units and a pair: the pair would be cut in half, so it goes whole.
        {std::string(179, 'n') + emoji + "x", std::string(179, 'n')},
        {std::string(178, 'n') + emoji + "x", std::string(178, 'n') + emoji},
        // Characters of three UTF-8 bytes still count one unit each.
        {euros(181), euros(180)},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cleanSuggestedName(c.name), c.offered) << c.name;
        // Whatever the input, the offered name fits the limit when counted in UTF-16 units.
        EXPECT_LE(utf8ToWide(cleanSuggestedName(c.name)).size(), kMaxSuggestedNameUnits);
    }
}

TEST(SaveDocument, ChosenFileIsWrittenOrReplacedWhole) {
    TempDir dir;
    FakeHost host;
    const auto target = dir / "bills.csv";
    // The existing file is much longer than the export. Reading back exactly the new text shows
    // the file was replaced, not overwritten in place with old bytes left after it.
    test::writeFile(target, std::string(100'000, 'o'));

    host.savePath = target;
    EXPECT_EQ(saveDocument(Json{{"base64", base64Of("no,total\n1,12.50\n")}, {"mime", "text/csv"}}, host),
              (Json{{"saved", true}}));
    EXPECT_EQ(test::readFileText(target), "no,total\n1,12.50\n");
    // The temporary ".new" sibling must be gone after a successful save.
    EXPECT_FALSE(std::filesystem::exists(dir / "bills.csv.new"));
    ASSERT_EQ(host.suggestedNames.size(), 1u);
    // Without a "name" in the request, the dialog offers "Billing-export.json".
    EXPECT_EQ(host.suggestedNames[0], "Billing-export.json");

    host.savePath.reset();  // the user cancels
    // The "x.json" export is cancelled, so the earlier CSV content must stay.
    EXPECT_EQ(saveDocument(Json{{"name", "x.json"}, {"base64", base64Of("new")}}, host), (Json{{"cancelled", true}}));
    EXPECT_EQ(test::readFileText(target), "no,total\n1,12.50\n");
    EXPECT_EQ(host.suggestedNames.back(), "x.json");

    // An empty export is a file too.
    host.savePath = dir / "empty.json";
    // Empty base64 decodes to zero bytes, and that still creates a file.
    EXPECT_EQ(saveDocument(Json{{"base64", ""}}, host), (Json{{"saved", true}}));
    EXPECT_EQ(std::filesystem::file_size(dir / "empty.json"), 0u);
}

TEST(SaveDocument, BadRequestsFailBeforeTheDialog) {
    FakeHost host;
    const struct {
        Json request;
        std::string message;
    } cases[] = {
        {Json{{"base64", "QUJD*"}}, "Invalid encoding"},
        {Json{{"base64", "QUJ"}}, "Invalid encoding"},
        {Json::object(), "[json.exception.out_of_range.403] key 'base64' not found"},
        {Json{{"base64", 12}}, "[json.exception.type_error.302] type must be string, but is number"},
        {Json{{"base64", "QUJD"}, {"name", nullptr}}, "[json.exception.type_error.302] type must be string, but is null"},
        // Over the limit: refused before decoding, so not "Invalid encoding".
        {Json{{"base64", std::string(kMaxExportBase64Chars + 1, '*')}}, "Export too large; use a smaller report."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf([&] { saveDocument(c.request, host); }), c.message);
    }
    // No case reached the dialog, so no name was suggested.
    EXPECT_TRUE(host.suggestedNames.empty());

    // Exactly at the limit the text is decoded and offered.
    EXPECT_EQ(saveDocument(Json{{"base64", std::string(kMaxExportBase64Chars, 'A')}}, host),
              (Json{{"cancelled", true}}));
    EXPECT_EQ(host.suggestedNames.size(), 1u);
}

TEST(SaveDocument, AFailedWriteKeepsTheOldFile) {
    TempDir dir;
    FakeHost host;
    const auto target = dir / "report.json";
    test::writeFile(target, "old report");
    // The temporary sibling cannot be created.
    std::filesystem::create_directory(dir / "report.json.new");
    host.savePath = target;
    EXPECT_EQ(errorOf([&] { saveDocument(Json{{"base64", base64Of("new report")}}, host); }),
              "Could not save secure storage");
    EXPECT_EQ(test::readFileText(target), "old report");
}

}  // namespace
}  // namespace billing
