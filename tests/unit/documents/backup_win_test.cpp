// Safety backups on Windows: what only the Win32 file calls decide.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "documents/backup.h"
#include "documents_test_support.h"
#include "support/test_support.h"

namespace billing {
namespace {

using test::base64Of;
using test::errorOf;
using test::TempDir;

// A demo-removal name of 75 bytes, inside the 60 to 150 byte bounds.
const std::string kName = "TavrinBilling-backup-before-demo-removal-2026-12-13T10-00-00-000Z-77aa.json";

// Exactly size bytes: a valid backup whose pad string fills the gap, so size must exceed the head
// plus two.
std::string backupOfSize(std::size_t size) {
    const std::string head = R"({"settings":{},"items":[],"invoices":[],"pad":")";
    return head + std::string(size - head.size() - 2, 'p') + "\"}";
}

TEST(BackupOnWindows, KnownDownloadsFolderIsUsedAndTheLocationStaysFixed) {
    TempDir home;
    const auto downloads = home / "Other drive" / "Downloads";
    std::filesystem::create_directories(downloads);
    test::DownloadsRedirect redirect(downloads);
    // downloadsFolder follows the shell entry the redirect wrote, not a path built from the home
    // folder.
    EXPECT_EQ(downloadsFolder(), downloads);
    const Json reply = saveSafetyBackup(Json{{"name", kName}, {"base64", base64Of(backupOfSize(4096))}}, [] {});
    // The reply keeps the fixed label even though Downloads sits elsewhere.
    EXPECT_EQ(reply["location"], "Downloads/TavrinBilling");
    EXPECT_EQ(std::filesystem::file_size(downloads / "TavrinBilling" / kName), 4096u);
}

// Run by its own test entry under a file-size limit of 64 KB.
TEST(BackupOnWindows, ShortWriteDeletesTheFile) {
    // Skipped unless the environment variable marks the write-limited entry.
    if (std::getenv("BILLING_WRITE_LIMIT_KB") == nullptr) GTEST_SKIP() << "needs the write-limited entry";
    TempDir home;
    const auto downloads = home / "Downloads";
    std::filesystem::create_directories(downloads);
    test::DownloadsRedirect redirect(downloads);
    const auto folder = downloads / "TavrinBilling";
    EXPECT_EQ(errorOf([&] {
                  // 100,000 bytes exceeds the 64 KB limit, so the write is cut short.
                  saveSafetyBackup(Json{{"name", kName}, {"base64", base64Of(backupOfSize(100'000))}}, [] {});
              }),
              "Backup could not be saved or verified. Nothing was removed.");
    EXPECT_FALSE(std::filesystem::exists(folder / kName));
    // The save created the folder and leaves it behind, but empty.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

}  // namespace
}  // namespace billing
