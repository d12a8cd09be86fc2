// Backups and saves on real folders when the disk or the process lets them down.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "documents/backup.h"
#include "documents/backup_linux.h"
#include "documents/save.h"
#include "documents_test_support.h"
#include "support/fake_host.h"
#include "support/in_child_linux.h"
#include "support/test_support.h"

namespace billing {
namespace {

using test::base64Of;
using test::inChild;
using test::errorOf;
using test::TempDir;

constexpr auto kNothing = [] {};
constexpr std::string_view kNotVerified = "Backup could not be saved or verified. Nothing was removed.";
const std::string kName = "TavrinBilling-backup-before-business-reset-2026-12-13T10-00-00-000Z-4f2a.json";

// A backup of about `size` bytes: the shape the host checks, padded.
std::string backupOfSize(std::size_t size) {
    const std::string head = R"({"settings":{},"items":[],"invoices":[],"pad":")";
    return head + std::string(size - head.size() - 2, 'p') + "\"}";
}

std::size_t entriesIn(const std::filesystem::path& folder) {
    if (!std::filesystem::exists(folder)) return 0;
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

class BackupOnLinuxTest : public testing::Test {
protected:
    TempDir home;
    std::filesystem::path downloads = home / "Dl Ünï";
    std::filesystem::path folder = downloads / "TavrinBilling";
};

TEST_F(BackupOnLinuxTest, DownloadsComesFromTheUserDirs) {
    test::DownloadsRedirect redirect(downloads);
    EXPECT_EQ(downloadsFolder(), downloads);
    saveSafetyBackup(Json{{"name", kName}, {"base64", base64Of(backupOfSize(200))}}, kNothing);
    EXPECT_EQ(std::filesystem::file_size(folder / kName), 200u);
    // Business data stays with its owner.
    EXPECT_EQ(std::filesystem::status(folder / kName).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(DownloadsFolder, FallsBackToDownloadsInTheHomeFolder) {
    // GLib gives nothing without an entry, and nothing for a relative one.
    const struct {
        const char* entry;
        const char* home;
        std::string folder;
    } cases[] = {
        {"/srv/shop/Dl", "/home/till", "/srv/shop/Dl"},
        {"/home/till", "/home/till", "/home/till"},
        {nullptr, "/home/till", "/home/till/Downloads"},
        {"Downloads", "/home/till", "/home/till/Downloads"},
        {"", "/home/till", "/home/till/Downloads"},
        {nullptr, "home/till", "Downloads folder unavailable. Nothing was removed."},
        {nullptr, nullptr, "Downloads folder unavailable. Nothing was removed."},
    };
    for (const auto& c : cases) {
        std::string folder;
        try {
            folder = downloadsFolderFrom(c.entry, c.home).string();
        } catch (const std::exception& e) {
            folder = e.what();
        }
        EXPECT_EQ(folder, c.folder) << (c.entry ? c.entry : "(none)") << " " << (c.home ? c.home : "(none)");
    }
}

TEST_F(BackupOnLinuxTest, AFileWhereTheFolderShouldBeGivesTheFileSystemError) {
    test::writeFile(downloads, "not a folder");
    test::DownloadsRedirect redirect(downloads);
    const std::string error =
        errorOf([&] { saveSafetyBackup(Json{{"name", kName}, {"base64", base64Of(backupOfSize(100))}}, kNothing); });
    EXPECT_TRUE(error.starts_with("filesystem error: cannot create directories")) << error;
    EXPECT_EQ(test::readFileText(downloads), "not a folder");
}

TEST_F(BackupOnLinuxTest, ALinkPlantedUnderTheNameIsNotFollowed) {
    test::DownloadsRedirect redirect(downloads);
    std::filesystem::create_directories(folder);
    test::writeFile(home / "elsewhere", "keep");
    std::filesystem::create_symlink(home / "elsewhere", folder / kName);
    EXPECT_EQ(errorOf([&] { saveSafetyBackup(Json{{"name", kName}, {"base64", base64Of(backupOfSize(100))}}, kNothing); }),
              "Could not create the backup file. Nothing was removed.");
    EXPECT_EQ(test::readFileText(home / "elsewhere"), "keep");
    EXPECT_TRUE(std::filesystem::is_symlink(folder / kName));
}

// The file is written on a second thread while the shape is checked. A
// shape the parser refuses only after megabytes of items comes too late to
// stop the write: the file must go again, and with it any folder the request
// made, and the page hears about the shape.
TEST_F(BackupOnLinuxTest, AShapeRefusedAfterTheWriteLeavesNoFile) {
    test::DownloadsRedirect redirect(downloads);
    std::string backup = R"({"settings":{},"items":[)";
    while (backup.size() < 3'000'000) backup += "1234567,";
    backup += R"(0],"invoices":{}})";  // an object: the quick scan leaves it to the parser
    const Json request = {{"name", kName}, {"base64", base64Of(backup)}};
    const std::string refused = "Invalid business backup. Nothing was removed.";

    // Seen from the folder: the file created and deleted again. The parser
    // takes far longer than creating the file, but a busy machine may run
    // the writer late; a few attempts settle that.
    std::filesystem::create_directories(folder);
    bool writtenFirst = false;
    for (int attempt = 0; attempt < 3 && !writtenFirst; ++attempt) {
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CLOSE_WRITE | IN_DELETE), 0);
        EXPECT_EQ(errorOf([&] { saveSafetyBackup(request, kNothing); }), refused);
        EXPECT_EQ(entriesIn(folder), 0u);
        std::vector<std::string> events;
        alignas(inotify_event) char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(watch, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                events.push_back(std::string(event->mask & IN_DELETE ? "deleted " : "written ") + event->name);
                p += sizeof(inotify_event) + event->len;
            }
        }
        ::close(watch);
        if (!events.empty()) {
            EXPECT_EQ(events, (std::vector<std::string>{"written " + kName, "deleted " + kName}));
            writtenFirst = true;
        }
    }
    EXPECT_TRUE(writtenFirst) << "the shape was refused before the file was written, every time";

    // A folder the request made for the file goes too.
    std::filesystem::remove_all(downloads);
    EXPECT_EQ(errorOf([&] { saveSafetyBackup(request, kNothing); }), refused);
    EXPECT_FALSE(std::filesystem::exists(downloads));
}

// A disk that fills up (a 64 KB file system) and a file-size limit both cut
// the one write short; neither may leave a file behind.
TEST_F(BackupOnLinuxTest, AShortWriteLeavesNoFile) {
    test::DownloadsRedirect redirect(downloads);
    std::filesystem::create_directories(folder);
    const Json request = {{"name", kName}, {"base64", base64Of(backupOfSize(100'000))}};
    const auto attempt = [&] {
        const std::string error = errorOf([&] { saveSafetyBackup(request, kNothing); });
        return error + " | entries " + std::to_string(entriesIn(folder));
    };
    const std::string expected = std::string(kNotVerified) + " | entries 0";

    const std::string fullDisk = inChild([&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0) return "skip: no mount namespace";
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "skip: mounts not private";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) return "skip: no tmpfs";
        return attempt();
    });
    const std::string sizeLimit = inChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        return attempt();
    });
    EXPECT_EQ(sizeLimit, expected);
    if (fullDisk.starts_with("skip")) GTEST_SKIP() << fullDisk;
    EXPECT_EQ(fullDisk, expected);
    EXPECT_EQ(entriesIn(folder), 0u);
}

// Killed at any moment during Save As, the chosen file is the old one or the
// new one, whole.
TEST(SaveDocumentOnLinux, KilledMidSaveLeavesOldOrNewNeverTorn) {
    TempDir dir;
    const auto target = dir / "bills.json";
    const std::string oldBytes(3'000'000, 'o');
    const std::string newBytes(5'000'000, 'n');
    test::writeFile(target, oldBytes);
    const std::string newBase64 = base64Of(newBytes);
    const std::string oldBase64 = base64Of(oldBytes);

    int sawOld = 0;
    int sawNew = 0;
    for (int round = 0; round < 6; ++round) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            test::FakeHost host;
            host.savePath = target;
            for (int i = 0;; ++i) saveDocument(Json{{"base64", i % 2 == 0 ? newBase64 : oldBase64}}, host);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(15 + 23 * round));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        const std::string now = test::readFileText(target);
        const bool whole = now == oldBytes || now == newBytes;
        EXPECT_TRUE(whole) << "round " << round << ": " << now.size() << " bytes";
        sawOld += now == oldBytes;
        sawNew += now == newBytes;
    }
    RecordProperty("old", sawOld);
    RecordProperty("new", sawNew);
}

}  // namespace
}  // namespace billing
