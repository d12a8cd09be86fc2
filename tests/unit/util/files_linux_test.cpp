#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/test_support.h"
#include "util/files.h"
#include "util/files_linux.h"

namespace billing {
namespace {

namespace fs = std::filesystem;
using test::errorOf;
using test::readFileText;
using test::TempDir;
using test::toBytes;
using test::writeFile;

// Sets or clears an environment variable for one test and puts it back after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(PrivateAppFolder, BaseFolderChoice) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* account;
        const char* expected;
    };
    const Case cases[] = {
        {"/data", "/home/u", "/home/a", "/data"},
        {nullptr, "/home/u", "/home/a", "/home/u/.local/share"},
        {"", "/home/u", nullptr, "/home/u/.local/share"},
        {"relative/data", "/home/u", nullptr, "/home/u/.local/share"},
        {nullptr, nullptr, "/home/a", "/home/a/.local/share"},
        {nullptr, "", "/home/a", "/home/a/.local/share"},
        {nullptr, "relative", "/home/a", "/home/a/.local/share"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(privateDataBase(c.xdg, c.home, c.account), fs::path(c.expected));
    }
    EXPECT_EQ(errorOf([] { privateDataBase(nullptr, nullptr, nullptr); }), "Private app folder unavailable");
    EXPECT_EQ(errorOf([] { privateDataBase("x", "", "y"); }), "Private app folder unavailable");
}

TEST(PrivateAppFolder, IsCreatedUnderTheUsersDataFolder) {
    TempDir dir;
    {
        ScopedEnv xdg("XDG_DATA_HOME", (dir / "data").c_str());
        const auto expected = dir / "data" / "Tavrin Billing Offline";
        EXPECT_EQ(privateAppFolder(), expected);
        EXPECT_TRUE(fs::is_directory(expected));
        EXPECT_EQ(privateAppFolder(), expected);  // an existing folder is fine
    }
    {
        ScopedEnv xdg("XDG_DATA_HOME", nullptr);
        ScopedEnv home("HOME", (dir / "home").c_str());
        const auto expected = dir / "home" / ".local" / "share" / "Tavrin Billing Offline";
        EXPECT_EQ(privateAppFolder(), expected);
        EXPECT_TRUE(fs::is_directory(expected));
    }
}

TEST(PrivateAppFolder, FolderThatCannotBeCreatedIsAFileSystemError) {
    TempDir dir;
    writeFile(dir / "file", "x");
    ScopedEnv xdg("XDG_DATA_HOME", (dir / "file").c_str());
    try {
        privateAppFolder();
        ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot create directories"), std::string::npos) << e.what();
    }
}

TEST(ReadWholeFile, UnreadableFileCouldNotBeRead) {
    if (geteuid() == 0) GTEST_SKIP() << "file permissions do not bind the superuser";
    TempDir dir;
    writeFile(dir / "secret", "abc");
    fs::permissions(dir / "secret", fs::perms::none);
    EXPECT_EQ(errorOf([&] { readWholeFile(dir / "secret", 100); }), "Could not read file");
}

TEST(ReplaceFileAtomically, ReadOnlyFolderKeepsTheOldTarget) {
    if (geteuid() == 0) GTEST_SKIP() << "file permissions do not bind the superuser";
    TempDir dir;
    fs::create_directory(dir / "locked");
    writeFile(dir / "locked" / "target", "old");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(errorOf([&] { replaceFileAtomically(dir / "locked" / "target", toBytes("new")); }),
              "Could not save secure storage");
    EXPECT_EQ(readFileText(dir / "locked" / "target"), "old");
    EXPECT_FALSE(fs::exists(dir / "locked" / "target.new"));
}

TEST(ReplaceFileAtomically, DoesNotWriteThroughALinkAtTheTemporaryName) {
    TempDir dir;
    writeFile(dir / "elsewhere", "untouched");
    writeFile(dir / "target", "old");
    fs::create_symlink(dir / "elsewhere", dir / "target.new");
    EXPECT_EQ(errorOf([&] { replaceFileAtomically(dir / "target", toBytes("new")); }),
              "Could not save secure storage");
    EXPECT_EQ(readFileText(dir / "elsewhere"), "untouched");
    EXPECT_EQ(readFileText(dir / "target"), "old");
}

TEST(ReplaceFileAtomically, KeepsThePermissionsOfTheFileItReplaces) {
    TempDir dir;
    const struct {
        const char* name;
        fs::perms before;
        fs::perms after;
    } cases[] = {
        {"private", fs::perms::owner_read | fs::perms::owner_write,
         fs::perms::owner_read | fs::perms::owner_write},
        {"shared", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read},
    };
    for (const auto& c : cases) {
        writeFile(dir / c.name, "old");
        fs::permissions(dir / c.name, c.before);
        replaceFileAtomically(dir / c.name, toBytes("new"));
        EXPECT_EQ(readFileText(dir / c.name), "new") << c.name;
        EXPECT_EQ(fs::status(dir / c.name).permissions(), c.after) << c.name;
    }
}

}  // namespace
}  // namespace billing
