#include "util/files_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/files.h"

namespace billing {
namespace {

bool isAbsolute(const char* value) { return value != nullptr && value[0] == '/'; }

// Home folder of the effective user from the account database; empty if unknown.
std::string accountHomeFolder() {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16'384);
    passwd entry{};
    passwd* found = nullptr;
    while (true) {
        const int error = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || found->pw_dir == nullptr) return {};
        return found->pw_dir;
    }
}

[[noreturn]] void saveFailed() { throw std::runtime_error("Could not save secure storage"); }

bool writeAll(int fd, ByteView bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, p, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// Makes the rename itself survive a power cut. The target already holds the new
// bytes when this runs, so a failure here is not reported as a failed save.
void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::filesystem::path privateDataBase(const char* xdgDataHome, const char* home,
                                      const char* accountHome) {
    // A relative value would depend on the working folder, which the
    // XDG rules say to ignore; the same caution applies to HOME.
    if (isAbsolute(xdgDataHome)) return xdgDataHome;
    if (isAbsolute(home)) return std::filesystem::path(home) / ".local" / "share";
    if (isAbsolute(accountHome)) return std::filesystem::path(accountHome) / ".local" / "share";
    throw std::runtime_error("Private app folder unavailable");
}

std::filesystem::path appFolder() {
    std::vector<char> buffer(kProgramPathCapacity, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    return programFolderOf(std::string_view(buffer.data(), length > 0 ? static_cast<std::size_t>(length) : 0),
                           buffer.size());
}

std::filesystem::path privateAppFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::string account;
    if (!isAbsolute(xdg) && !isAbsolute(home)) account = accountHomeFolder();
    const auto folder =
        privateDataBase(xdg, home, account.empty() ? nullptr : account.c_str()) / kPrivateFolderName;
    std::filesystem::create_directories(folder);
    return folder;
}

void replaceFileAtomically(const std::filesystem::path& target, ByteView bytes) {
    const auto temporary = prepareTemporarySibling(target);
    // O_NOFOLLOW: a link planted under the temporary name must not redirect the write.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) saveFailed();
    // A replaced file keeps its permissions: a file the user made private stays private.
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        ::fchmod(fd, existing.st_mode & 07777);
    }
    // The data must be on disk before the rename makes it the target; otherwise a
    // crash could leave an empty or partial file under the target's name.
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        saveFailed();
    }
    syncFolder(target.parent_path());
}

}  // namespace billing
