/*
 * Tests the portable file helpers: readWholeFile with its inclusive size limit and its errors,
 * replaceFileAtomically writing through a temporary named after the target plus .new, and the
 * lookup of the running program's folder. Contents use a binary string, so any text-mode
 * translation shows as a mismatch, and each replace check also looks for a leftover temporary.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"
#include "util/files.h"

namespace billing {
namespace {

namespace fs = std::filesystem;
using test::errorOf;
using test::readFileText;
using test::TempDir;
using test::toBytes;
using test::writeFile;

// Bytes that text-mode I/O would change: CR LF pairs, a lone LF, Ctrl-Z, NUL.
const std::string kBinary = std::string("a\r\nb\nc\x1a" "d\0e\xff", 10);

TEST(ReadWholeFile, ReadsFilesUpToTheLimit) {
    TempDir dir;
    writeFile(dir / "exact", kBinary);
    EXPECT_EQ(readWholeFile(dir / "exact", kBinary.size()), toBytes(kBinary));
    EXPECT_EQ(readWholeFile(dir / "exact", 1'000'000), toBytes(kBinary));
    // The limit is inclusive: a file exactly as large as the limit is read, and a limit one byte
    // smaller is refused.
    EXPECT_EQ(errorOf([&] { readWholeFile(dir / "exact", kBinary.size() - 1); }), "File too large");

    writeFile(dir / "empty", "");
    // A limit of zero still reads an empty file, but a one-byte file is refused.
    EXPECT_EQ(readWholeFile(dir / "empty", 0), Bytes{});
    writeFile(dir / "one", "x");
    EXPECT_EQ(errorOf([&] { readWholeFile(dir / "one", 0); }), "File too large");
}

TEST(ReadWholeFile, MissingFilesAndFoldersCannotBeSized) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    // The std::filesystem sizing error passes through for a missing file, for a folder and for a
    // path whose parent is missing.
    for (const auto& path : {dir / "missing", dir / "folder", dir / "missing" / "file"}) {
        SCOPED_TRACE(path.string());
        try {
            readWholeFile(path, 1'000);
            ADD_FAILURE() << "no error";
        } catch (const fs::filesystem_error& e) {
            EXPECT_NE(std::string(e.what()).find("cannot get file size"), std::string::npos) << e.what();
        }
    }
}

TEST(ReplaceFileAtomically, ReplacesTheTargetAndLeavesNoTemporaryFile) {
    TempDir dir;
    const auto target = dir / "export.csv";
    writeFile(target, "old content that is longer than the new");
    // A stale temporary that is longer than the new content must be overwritten, not appended to
    // and not left with its own tail.
    writeFile(dir / "export.csv.new", "stale temporary from an earlier crash, longer still");

    replaceFileAtomically(target, toBytes(kBinary));
    EXPECT_EQ(readFileText(target), kBinary);
    EXPECT_FALSE(fs::exists(dir / "export.csv.new"));

    // Empty content still produces the target, as a file of zero bytes.
    replaceFileAtomically(target, {});
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_FALSE(fs::exists(dir / "export.csv.new"));
}

TEST(ReplaceFileAtomically, CreatesMissingFolders) {
    TempDir dir;
    const auto target = dir / "a" / "b c" / "bill.pdf";
    replaceFileAtomically(target, toBytes("%PDF"));
    EXPECT_EQ(readFileText(target), "%PDF");
    // Exactly one entry in the folder, so nothing besides the target is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
}

TEST(ReplaceFileAtomically, FailureKeepsTheOldTarget) {
    TempDir dir;
    // A folder in the target's place cannot be replaced by a file, whoever runs
    // the test (permissions would not stop an administrator).
    fs::create_directories(dir / "taken" / "inside");
    EXPECT_EQ(errorOf([&] { replaceFileAtomically(dir / "taken", toBytes("new")); }),
              "Could not save secure storage");
    EXPECT_TRUE(fs::is_directory(dir / "taken" / "inside"));
    EXPECT_FALSE(fs::exists(dir / "taken.new"));

    // The temporary name itself is unusable: the old target stays as it was.
    writeFile(dir / "kept", "old");
    // A folder at the .new name makes the temporary impossible to write, so the replace fails
    // before the target is touched.
    fs::create_directory(dir / "kept.new");
    EXPECT_EQ(errorOf([&] { replaceFileAtomically(dir / "kept", toBytes("new")); }),
              "Could not save secure storage");
    EXPECT_EQ(readFileText(dir / "kept"), "old");
}

TEST(ReplaceFileAtomically, FolderThatCannotBeCreatedIsAFileSystemError) {
    TempDir dir;
    writeFile(dir / "file", "x");
    try {
        replaceFileAtomically(dir / "file" / "sub" / "target", toBytes("new"));
        ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot create directories"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFileText(dir / "file"), "x");
}

TEST(AppFolder, IsTheFolderOfTheRunningProgram) {
    const auto folder = appFolder();
    EXPECT_TRUE(folder.is_absolute()) << folder;
    EXPECT_TRUE(fs::is_regular_file(folder / BILLING_TEST_PROGRAM_NAME)) << folder;
}

TEST(AppFolder, ProgramPathMustFitTheBuffer) {
    using String = fs::path::string_type;
    const auto pathOfLength = [](std::size_t length) {
        String path(length - 2, 'd');
        path += fs::path::preferred_separator;
        path += 'p';
        return path;
    };
    // pathOfLength(n) gives n characters: n - 2 'd's, a separator and 'p'. A 32,767-character path
    // is accepted and yields 32,765 'd's; one character more, or an empty path, is refused.
    EXPECT_EQ(programFolderOf(pathOfLength(32'767), kProgramPathCapacity).native(), String(32'765, 'd'));
    EXPECT_EQ(errorOf([&] { programFolderOf(pathOfLength(32'768), kProgramPathCapacity); }),
              "App path unavailable");
    EXPECT_EQ(errorOf([&] { programFolderOf({}, kProgramPathCapacity); }), "App path unavailable");
}

}  // namespace
}  // namespace billing
