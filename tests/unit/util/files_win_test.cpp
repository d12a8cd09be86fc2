/*
 * Checks two Windows-only behaviours of the file helpers. The private app folder is an absolute,
 * existing directory with a fixed leaf name, and it comes back equal on a second call. Reading a
 * file that another handle holds open without sharing fails with the plain read error.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"
#include "util/files.h"

namespace billing {
namespace {

namespace fs = std::filesystem;
using test::errorOf;
using test::TempDir;
using test::writeFile;

TEST(PrivateAppFolder, IsCreatedUnderLocalAppData) {
    const auto folder = privateAppFolder();
    EXPECT_EQ(folder.filename(), fs::path(L"Tavrin Billing Offline"));
    EXPECT_TRUE(folder.is_absolute()) << folder;
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_EQ(privateAppFolder(), folder);
}

TEST(ReadWholeFile, FileLockedByAnotherHandleCouldNotBeRead) {
    TempDir dir;
    const auto path = dir / "locked";
    writeFile(path, "abc");
    // Share mode 0 denies every other open while this handle lives, so the open inside
    // readWholeFile has to fail.
    const HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::string error = errorOf([&] { readWholeFile(path, 100); });
    CloseHandle(held);
    EXPECT_EQ(error, "Could not read file");
}

}  // namespace
}  // namespace billing
