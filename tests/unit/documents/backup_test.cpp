/*
 * Exercises isValidBackupName and saveSafetyBackup, which takes a request holding a name and a
 * Base64 body, together with a check run before anything else. The fixture points the Downloads
 * folder into a temporary home for its lifetime, and each test inspects the app folder beneath it.
 * Together the cases fix the order of refusals: the check, then the name, the encoded size, the
 * encoding and the shape. They also show that a refused request, or a name that already exists,
 * leaves the disk unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "documents/backup.h"
#include "documents_test_support.h"
#include "support/test_support.h"

namespace billing {
namespace {

using test::base64Of;
using test::errorOf;
using test::TempDir;

// The two prefixes the name rule accepts; the table shows a catalog-import prefix and a lowercase
// prefix refused.
constexpr std::string_view kDemoPrefix = "TavrinBilling-backup-before-demo-removal-";
constexpr std::string_view kResetPrefix = "TavrinBilling-backup-before-business-reset-";
// 45 bytes, the size the first save reports.
constexpr std::string_view kSmallBackup = R"({"settings": {}, "items": [], "invoices": []})";
// A pre-write check that never throws, passed wherever that check is not under test.
constexpr auto kNothing = [] {};

// A valid name of exactly `bytes` bytes.
std::string nameOfLength(std::string_view prefix, std::size_t bytes) {
    // Fills the gap between the prefix and the five-byte .json suffix with sevens, so bytes must
    // be at least the prefix size plus five or the subtraction wraps. For example, the 41-byte
    // demo prefix at length 60 gets 14 sevens.
    return std::string(prefix) + std::string(bytes - prefix.size() - 5, '7') + ".json";
}

// Builds the request body saveSafetyBackup reads: the name, and the bytes in padded standard
// Base64.
Json backupRequest(std::string name, std::string_view bytes) {
    return Json{{"name", std::move(name)}, {"base64", base64Of(bytes)}};
}

class SafetyBackupTest : public testing::Test {
protected:
    // Downloads is two levels below a folder that exists: both get created.
    TempDir home;
    std::filesystem::path downloads = home / "Shop files" / "Downloads";
    // Members initialise in declaration order, so the redirect receives the finished downloads
    // path.
    test::DownloadsRedirect redirect{downloads};
    std::filesystem::path folder = downloads / "TavrinBilling";

    // Counts every entry, not only backups, so any leftover temporary file would also show.
    std::size_t filesInFolder() const {
        if (!std::filesystem::exists(folder)) return 0;
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
    }
};

// Names must be 60 to 150 bytes long, inclusive, for either prefix. The suffix must be lowercase
// .json, and spaces, slashes, backslashes, colons, double dots and non-ASCII letters are refused.
TEST(SafetyBackupName, RulesInTheirOrder) {
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {nameOfLength(kDemoPrefix, 59), false},
        {nameOfLength(kDemoPrefix, 60), true},
        {nameOfLength(kResetPrefix, 60), true},
        {nameOfLength(kDemoPrefix, 150), true},
        {nameOfLength(kResetPrefix, 151), false},
        {std::string(kDemoPrefix) + "2026-12-13T10-00-00-000Z-abcdef.JSON", false},
        {std::string(kDemoPrefix) + "2026-12-13T10-00-00-000Z-abcdef.json", true},
        {std::string(kDemoPrefix) + "2026-12-13 10-00-00-000Z-abcdef.json", false},
        {std::string(kDemoPrefix) + "2026-12-13/10-00-00-000Z-abcdef.json", false},
        {std::string(kDemoPrefix) + "2026-12-13\\10-00-00-000Z-abcdef.json", false},
        {std::string(kDemoPrefix) + "2026-12-13T10:00:00-000Z-abcdef.json", false},
        {std::string(kDemoPrefix) + "2026-12-13T10-00-00-000Z-abc..def.json", false},
        {std::string(kDemoPrefix) + "2026-12-13T10-00-00-000Z-abcdef..json", false},
        {std::string(kDemoPrefix) + "2026-12-13T10-00-00-000Z-Müller.json", false},
        {std::string(kDemoPrefix) + "2026-12-13T10-00-00-000Z-abcdef.json.txt", false},
        {"TavrinBilling-backup-before-catalog-import-2026-12-13T10-00-00-000Z.json", false},
        {"tavrinbilling-backup-before-demo-removal-2026-12-13T10-00-00-000Z-ab.json", false},
        {"xTavrinBilling-backup-before-demo-removal-2026-12-13T10-00-00-000Z-abcdef.json", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidBackupName(c.name), c.valid) << c.name << " (" << c.name.size() << " bytes)";
    }
    // The embedded zero really is inside the name checked.
    EXPECT_FALSE(isValidBackupName(std::string(kDemoPrefix) + std::string(20, '1') + std::string(1, '\0') + ".json"));
}

// The reply has exactly five members. bytes is the decoded size, and location is a fixed relative
// label, not the real path.
TEST_F(SafetyBackupTest, SavedNewAndVerifiedWithTheFiveMemberReply) {
    const std::string name = nameOfLength(kResetPrefix, 60);
    const Json reply = saveSafetyBackup(backupRequest(name, kSmallBackup), kNothing);
    EXPECT_EQ(reply, (Json{{"saved", true},
                           {"bytes", 45},
                           {"sha256", "0ac3fee3204c3c07586e08d87191a659c153f5ffdcf83290400a6c14777343be"},
                           {"name", name},
                           {"location", "Downloads/TavrinBilling"}}));
    EXPECT_EQ(test::readFileText(folder / name), kSmallBackup);
    EXPECT_EQ(filesInFolder(), 1u);

    // Bytes are stored as received, other members and all.
    const std::string spaced = "\n{ \"invoices\" : [ {\"no\": 1} ], \"extra\": null,\n \"items\": [], \"settings\": {\"gst\": true} }\n";
    const std::string other = nameOfLength(kDemoPrefix, 150);
    // The count is of the raw text, including its leading and trailing newlines.
    EXPECT_EQ(saveSafetyBackup(backupRequest(other, spaced), kNothing)["bytes"], spaced.size());
    EXPECT_EQ(test::readFileText(folder / other), spaced);

    // What the quick scan leaves open, the JSON library decides.
    const std::string escaped = "\xEF\xBB\xBF{\"\\u0073ettings\": {}, \"items\": [], \"invoices\": []}";
    const std::string third = nameOfLength(kDemoPrefix, 100);
    EXPECT_EQ(saveSafetyBackup(backupRequest(third, escaped), kNothing)["bytes"], escaped.size());
    EXPECT_EQ(test::readFileText(folder / third), escaped);
}

TEST_F(SafetyBackupTest, AnExistingFileIsNeverTouched) {
    const std::string name = nameOfLength(kDemoPrefix, 80);
    saveSafetyBackup(backupRequest(name, kSmallBackup), kNothing);
    // Same name, different content: creating the file must fail rather than overwrite the first
    // backup.
    const std::string second = R"({"settings": {"shop": "second"}, "items": [], "invoices": []})";
    EXPECT_EQ(errorOf([&] { saveSafetyBackup(backupRequest(name, second), kNothing); }),
              "Could not create the backup file. Nothing was removed.");
    EXPECT_EQ(test::readFileText(folder / name), kSmallBackup);
    EXPECT_EQ(filesInFolder(), 1u);
}

TEST_F(SafetyBackupTest, RefusedRequestsWriteNothing) {
    const std::string name = nameOfLength(kDemoPrefix, 70);
    // One character over the limit, and none of them Base64, so the size refusal comes before any
    // decoding.
    const std::string tooManyChars(kMaxBackupBase64Chars + 1, '*');
    const struct {
        Json request;
        std::string message;
    } cases[] = {
        {backupRequest(nameOfLength(kDemoPrefix, 59), kSmallBackup), "Invalid safety backup filename."},
        {backupRequest(nameOfLength(kDemoPrefix, 151), kSmallBackup), "Invalid safety backup filename."},
        {Json{{"name", name}, {"base64", tooManyChars}}, "Backup is too large. Nothing was removed."},
        // The name is checked before the size.
        {Json{{"name", "x.json"}, {"base64", tooManyChars}}, "Invalid safety backup filename."},
        {Json{{"name", name}, {"base64", "e30*"}}, "Invalid encoding"},
        {backupRequest(name, "[]"), "Invalid business backup. Nothing was removed."},
        {backupRequest(name, R"({"settings": {}, "items": {}, "invoices": []})"),
         "Invalid business backup. Nothing was removed."},
        {backupRequest(name, R"({"settings": [], "items": [], "invoices": []})"),
         "Invalid business backup. Nothing was removed."},
        {backupRequest(name, R"({"settings": {}, "items": []})"), "Invalid business backup. Nothing was removed."},
        {backupRequest(name, R"({"Settings": {}, "items": [], "invoices": []})"),
         "Invalid business backup. Nothing was removed."},
        {backupRequest(name, "not json"),
         "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing value - "
         "invalid literal; last read: 'no'"},
        {backupRequest(name, "/*c*/{\"settings\": {}, \"items\": [], \"invoices\": []}"),
         "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
         "invalid literal; last read: '/'"},
        {backupRequest(name, ""),
         "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
         "unexpected end of input; expected '[', '{', or a literal"},
        // Nested past the parser's bound, at the top or inside the items.
        {backupRequest(name, std::string(300, '[') + std::string(300, ']')), std::string(kJsonTooDeepMessage)},
        {backupRequest(name, R"({"settings": {}, "invoices": [], "items": )" + std::string(300, '[') +
                                 std::string(300, ']') + "}"),
         std::string(kJsonTooDeepMessage)},
        {Json{{"name", name}}, "[json.exception.out_of_range.403] key 'base64' not found"},
        {Json{{"base64", base64Of(kSmallBackup)}}, "[json.exception.out_of_range.403] key 'name' not found"},
        {Json{{"name", 5}, {"base64", ""}}, "[json.exception.type_error.302] type must be string, but is number"},
    };
    // Messages match exactly, including the library's own parse, missing-key and type texts, which
    // pass through unchanged.
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf([&] { saveSafetyBackup(c.request, kNothing); }), c.message)
            << c.request.dump().substr(0, 100);
    }
    // No case gets as far as creating the folder.
    EXPECT_FALSE(std::filesystem::exists(folder));

    // The installed-files check comes first of all.
    EXPECT_EQ(errorOf([&] {
                  // The check's exception passes through unchanged, and nothing is written.
                  saveSafetyBackup(backupRequest(name, kSmallBackup), [] { throw std::runtime_error("App files changed"); });
              }),
              "App files changed");
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// The limit counts decoded bytes: kMaxBackupBytes is admitted and one more is refused.
TEST_F(SafetyBackupTest, DecodedSizeLimitIsExact) {
    // The smallest backup followed by white space up to the given size.
    const auto backupOfSize = [](std::size_t size) {
        const std::string backup = R"({"settings":{},"items":[],"invoices":[]})";
        // Padding with spaces keeps the JSON valid, so only the size can cause the refusal.
        return backup + std::string(size - backup.size(), ' ');
    };
    const std::string name = nameOfLength(kDemoPrefix, 64);
    EXPECT_EQ(errorOf([&] { saveSafetyBackup(backupRequest(name, backupOfSize(kMaxBackupBytes + 1)), kNothing); }),
              "Backup is too large. Nothing was removed.");
    EXPECT_FALSE(std::filesystem::exists(folder / name));
    EXPECT_EQ(saveSafetyBackup(backupRequest(name, backupOfSize(kMaxBackupBytes)), kNothing)["bytes"],
              kMaxBackupBytes);
    // The file on disk has the full size, so nothing is trimmed on the way.
    EXPECT_EQ(std::filesystem::file_size(folder / name), kMaxBackupBytes);
}

TEST_F(SafetyBackupTest, EncodingErrorsAtTheEndOfALargeText) {
    // Four megabytes, then broken in the last characters: the whole text is
    // decoded before anything is written, the last whole group on its own.
    const std::string backup = R"({"settings":{},"items":[],"invoices":[]})";
    // 4,000,000 is 3 times 1,333,333 plus 1, so the last group encodes one byte and ends with two
    // padding characters.
    const std::string valid = base64Of(backup + std::string(4'000'000 - backup.size(), ' '));
    ASSERT_TRUE(valid.ends_with("=="));  // one byte in the last group
    const std::string name = nameOfLength(kDemoPrefix, 90);
    const struct {
        std::size_t fromEnd;
        char replacement;
    } cases[] = {
        {1, 'A'},     // data after padding
        {3, '='},     // three padding characters
        {3, 'h'},     // bits left over past the last byte
        {4, '-'},     // outside the alphabet in the short last group
        {5, '='},     // padding inside the last whole group, which is decoded on its own
        {5, '\0'},
        {8, '\x80'},
    };
    for (const auto& c : cases) {
        std::string text = valid;
        // fromEnd counts back from the last character. 1 is the final padding character and 3 is
        // the second character of the short group. 5 and 8 fall in the last whole group before it.
        text[text.size() - c.fromEnd] = c.replacement;
        EXPECT_EQ(errorOf([&] { saveSafetyBackup(Json{{"name", name}, {"base64", text}}, kNothing); }),
                  "Invalid encoding")
            << c.fromEnd << " " << int(c.replacement);
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace billing
