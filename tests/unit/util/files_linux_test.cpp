/*
 * Tests the Linux side of the file helpers: how the private data folder is chosen from
 * XDG_DATA_HOME, HOME and an account home and then created, and the failures of readWholeFile and
 * replaceFileAtomically that only the operating system can stage. Failures that need dropped
 * capabilities, a file-size limit, an ignored signal or a private mount run inside the callable
 * given to inChild, which returns its error text as a string for the test to compare. After each
 * replace failure the test checks that the old target is intact and that no target.new temporary
 * is left.
 */
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "support/in_child_linux.h"
#include "support/test_support.h"
#include "util/files.h"
#include "util/files_linux.h"

namespace billing {
namespace {

namespace fs = std::filesystem;
using test::errorOf;
using test::inChild;
using test::readFileText;
using test::TempDir;
using test::toBytes;
using test::writeFile;

// Sets or clears an environment variable for one test and puts it back after.
class ScopedEnv {
public:
    // Only the name pointer is kept, not a copy, so the name must outlive the object; string
    // literals do.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Restores the value seen at construction, or removes the variable if it was unset then, so
    // later tests see the environment unchanged.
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
    // Each source is used only when it is an absolute path. An empty or relative XDG value falls
    // back to HOME plus .local/share, and an empty or relative HOME falls back to the account
    // home.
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
    // "x" and "y" are relative and HOME is empty, so all three sources are refused, just as when
    // all three are null.
    EXPECT_EQ(errorOf([] { privateDataBase("x", "", "y"); }), "Private app folder unavailable");
}

TEST(PrivateAppFolder, IsCreatedUnderTheUsersDataFolder) {
    TempDir dir;
    {
        ScopedEnv xdg("XDG_DATA_HOME", (dir / "data").c_str());
        const auto expected = dir / "data" / "Tavrin Billing Offline";
        EXPECT_EQ(privateAppFolder(), expected);
        EXPECT_TRUE(fs::is_directory(expected));
        // A second call on a folder that already exists returns the same path instead of failing.
        EXPECT_EQ(privateAppFolder(), expected);  // an existing folder is fine
    }
    {
        // Null unsets XDG_DATA_HOME for this scope, so the HOME fallback is the one being tested.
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
    // A regular file stands where the base folder should be, so creating the directories fails
    // with the std::filesystem error, which reaches the caller unwrapped.
    try {
        privateAppFolder();
        ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot create directories"), std::string::npos) << e.what();
    }
}

// A file's content when short, its size otherwise: failures stay readable.
std::string contentOf(const fs::path& path) {
    // Files of up to 16 bytes, such as "old", are shown as text; a 1,000-byte file shows as "1000
    // bytes".
    const auto size = fs::file_size(path);
    return size <= 16 ? readFileText(path) : std::to_string(size) + " bytes";
}

// Makes file permissions bind on this process, the superuser included, by
// dropping the capabilities that override them from its effective set.
void letPermissionsBind() {
    // Version 3 uses two 32-bit data words; pid 0 means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) throw std::runtime_error("capget failed");
    // Bit cap % 32 of word cap / 32 is cleared, e.g. CAP_DAC_OVERRIDE (1) is bit 1 of word 0. Only
    // the effective set changes.
    for (unsigned cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        data[cap / 32].effective &= ~(1u << (cap % 32));
    }
    if (::syscall(SYS_capset, &header, data) != 0) throw std::runtime_error("capset failed");
}

TEST(ReadWholeFile, UnreadableFileCouldNotBeRead) {
    TempDir dir;
    writeFile(dir / "secret", "abc");
    fs::permissions(dir / "secret", fs::perms::none);
    // The dropped capabilities apply only inside this callable, so a superuser run still hits the
    // permission check.
    EXPECT_EQ(inChild([&] {
                  letPermissionsBind();
                  return errorOf([&] { readWholeFile(dir / "secret", 100); });
              }),
              "Could not read file");
}

TEST(ReadWholeFile, FileShorterThanItsSizeCouldNotBeRead) {
    // Kernel attribute files report a size of one page and hold far less: the
    // read comes up short of the size that passed the limit.
    const fs::path attribute = "/sys/devices/system/cpu/online";
    std::error_code ec;
    // The error_code overload returns -1 instead of throwing when the file is missing, which also
    // leads to the skip.
    if (fs::file_size(attribute, ec) != 4096) GTEST_SKIP() << attribute << " is not a one-page attribute here";
    // A limit of 4,096 lets the reported size pass, so only the short read can raise the error.
    EXPECT_EQ(errorOf([&] { readWholeFile(attribute, 4096); }), "Could not read file");
}

TEST(ReplaceFileAtomically, ReadOnlyFolderKeepsTheOldTarget) {
    TempDir dir;
    fs::create_directory(dir / "locked");
    writeFile(dir / "locked" / "target", "old");
    // Read and search only: files inside can be read, but no temporary can be created next to the
    // target.
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(inChild([&] {
                  letPermissionsBind();
                  return errorOf([&] { replaceFileAtomically(dir / "locked" / "target", toBytes("new")); });
              }),
              "Could not save secure storage");
    EXPECT_EQ(readFileText(dir / "locked" / "target"), "old");
    EXPECT_FALSE(fs::exists(dir / "locked" / "target.new"));
}

TEST(ReplaceFileAtomically, ShortWriteKeepsTheOldTarget) {
    // A file-size limit makes write() stop short at the limit and fail after
    // it; SIGXFSZ, which would kill the process instead, is ignored as a
    // program that handles its errors would.
    TempDir dir;
    writeFile(dir / "export.csv", "old");
    const std::string error = inChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // With a limit of 32,768 bytes, writing 100,000 bytes stops partway, which the replace
        // must treat as failure.
        const rlimit limit{32'768, 32'768};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit failed");
        return errorOf([&] { replaceFileAtomically(dir / "export.csv", Bytes(100'000, 0x41)); });
    });
    EXPECT_EQ(error, "Could not save secure storage");
    EXPECT_EQ(contentOf(dir / "export.csv"), "old");
    EXPECT_FALSE(fs::exists(dir / "export.csv.new"));
}

TEST(ReplaceFileAtomically, FullDiskKeepsTheOldTarget) {
    // A 64 KiB file system mounted in a mount namespace of the child's own,
    // invisible to everything else; a 100,000-byte file cannot fit.
    TempDir dir;
    fs::create_directory(dir / "small");
    const std::string outcome = inChild([&]() -> std::string {
        // Without permission to create a mount namespace, the test is skipped instead of failed.
        if (::unshare(CLONE_NEWNS) != 0) return std::string("skip: no mount namespace: ") + std::strerror(errno);
        // Making every mount private first keeps the tmpfs mount from propagating to the parent's
        // namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("billing-test", (dir / "small").c_str(), "tmpfs", 0, "size=64k") != 0) {
            return std::string("skip: no small file system: ") + std::strerror(errno);
        }
        const auto target = dir / "small" / "export.csv";
        writeFile(target, "old");
        // The report joins the error, the target's content, whether the temporary is left, and the
        // size after a write that fits, separated by "|".
        std::string report = errorOf([&] { replaceFileAtomically(target, Bytes(100'000, 0x41)); });
        report += "|" + contentOf(target);
        report += fs::exists(dir / "small" / "export.csv.new") ? "|temporary left" : "|no temporary";
        // The same file system still takes a file that fits.
        replaceFileAtomically(target, Bytes(1'000, 0x42));
        report += "|" + contentOf(target);
        return report;
    });
    if (outcome.starts_with("skip: ")) GTEST_SKIP() << outcome.substr(6);
    EXPECT_EQ(outcome, "Could not save secure storage|old|no temporary|1000 bytes");
    // An empty folder means the child's tmpfs never showed in the test process's view of the
    // folder.
    EXPECT_TRUE(fs::is_empty(dir / "small")) << "the small file system was visible outside the child";
}

TEST(ReplaceFileAtomically, DoesNotWriteThroughALinkAtTheTemporaryName) {
    TempDir dir;
    writeFile(dir / "elsewhere", "untouched");
    writeFile(dir / "target", "old");
    // A link placed at the temporary name must make the replace fail instead of being followed.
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
    // In both cases the mode after the replace equals the mode before, so the new file takes the
    // old file's permissions instead of a default.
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
