/*
 * Checks verifyAppFiles, which reads each file listed in an ExpectedFile table from a folder and
 * compares its SHA-256, as lower-case hex, with the listed digest. Before each test, the fixture
 * writes the bundle and loader files with texts whose digests are listed, so each test changes
 * only what it is about. A mismatch, a missing file or a folder in a file's place fails with
 * kAppFilesChangedMessage. A file above kBundleMaxBytes fails with "File too large".
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/bundle.h"
#include "content/integrity.h"
#include "support/test_support.h"

namespace billing {
namespace {

using test::errorOf;
using test::writeFile;

// Known digests, so that the check is held against independent values.
constexpr std::string_view kBundleText = "abc";
constexpr std::string_view kBundleDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr std::string_view kLoaderText = "abcd";
constexpr std::string_view kLoaderDigest = "88d4266fd4e6338d13b845fcf289579d209c897823b9217da3e161936f031589";
constexpr std::string_view kLoaderName = "WebView2Loader.dll";

class IntegrityTest : public testing::Test {
protected:
    void SetUp() override { writeShippedFiles(); }
    void writeShippedFiles() const {
        writeFile(dir / kBundleFileName, kBundleText);
        writeFile(dir / kLoaderName, kLoaderText);
    }
    // errorOf gives empty text when nothing is thrown, so "" means the check passed.
    std::string check() const { return errorOf([&] { verifyAppFiles(dir.path(), table); }); }

    test::TempDir dir;
    // Files are checked in this order, bundle first.
    std::vector<ExpectedFile> table{{kBundleFileName, kBundleDigest}, {kLoaderName, kLoaderDigest}};
};

TEST_F(IntegrityTest, PassesWhenEveryFileMatches) { EXPECT_EQ(check(), ""); }

TEST_F(IntegrityTest, AnyDifferenceInEitherFileFails) {
    struct Case {
        std::string_view file;
        std::string_view contents;
    };
    const Case cases[] = {
        {kBundleFileName, "abd"},  {kBundleFileName, "ab"},  {kBundleFileName, "abcx"},
        {kLoaderName, "abce"},     {kLoaderName, "abc"},     {kLoaderName, "abcde"},
        {kLoaderName, ""},
    };
    for (const Case& c : cases) {
        // Restores both files so that each case differs from the table in one file only.
        writeShippedFiles();
        writeFile(dir / c.file, c.contents);
        EXPECT_EQ(check(), kAppFilesChangedMessage) << c.file << " holding \"" << c.contents << '"';
    }
}

TEST_F(IntegrityTest, DigestsCompareCaseSensitively) {
    // The same digest in upper case is refused, since the comparison is on exact text.
    const std::string upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
    table[0].sha256Hex = upper;
    EXPECT_EQ(check(), kAppFilesChangedMessage);
}

// Checking stops at the first failing file, so the loader listed after the missing bundle is never
// read.
TEST_F(IntegrityTest, MissingBundleFailsWithoutReadingTheLoader) {
    std::filesystem::remove(dir / kBundleFileName);
    // Were the loader read, its size would raise "File too large" instead.
    writeFile(dir / kLoaderName, std::string(kBundleMaxBytes + 1, 'x'));
    EXPECT_EQ(check(), kAppFilesChangedMessage);
}

TEST_F(IntegrityTest, MissingLoaderFails) {
    std::filesystem::remove(dir / kLoaderName);
    EXPECT_EQ(check(), kAppFilesChangedMessage);
}

TEST_F(IntegrityTest, FolderInPlaceOfAFileCountsAsMissing) {
    std::filesystem::remove(dir / kLoaderName);
    // A folder with the file's name is treated as missing rather than read.
    std::filesystem::create_directory(dir / kLoaderName);
    EXPECT_EQ(check(), kAppFilesChangedMessage);
}

TEST_F(IntegrityTest, OversizedFileFailsBeforeHashing) {
    // The size limit is checked before hashing, so an oversized file reports its size rather than
    // a change.
    writeFile(dir / kBundleFileName, std::string(kBundleMaxBytes + 1, 'x'));
    EXPECT_EQ(check(), "File too large");
}

}  // namespace
}  // namespace billing
