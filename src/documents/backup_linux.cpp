#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "documents/backup.h"
#include "documents/backup_linux.h"

namespace billing {
namespace {

// Business data: readable by its owner only, like the Windows profile folder it replaces.
constexpr mode_t kBackupMode = 0600;

bool syncFolder(const std::filesystem::path& folder) noexcept {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // Some file systems cannot sync a folder at all; there is nothing more to flush then.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    ::close(fd);
    return synced;
}

}  // namespace

std::filesystem::path downloadsFolderFrom(const char* userDirsEntry, const char* home) {
    if (userDirsEntry != nullptr && userDirsEntry[0] == '/') return userDirsEntry;
    if (home == nullptr || home[0] != '/') throw std::runtime_error("Downloads folder unavailable. Nothing was removed.");
    return std::filesystem::path(home) / "Downloads";
}

std::filesystem::path downloadsFolder() {
    // GLib reads user-dirs.dirs; with no entry it gives nothing, where the
    // desktop's own tools would point at the home folder itself.
    return downloadsFolderFrom(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir());
}

NewFileWrite writeNewFile(const std::filesystem::path& path, ByteView bytes) noexcept {
    // O_EXCL: an existing file, or a link planted under the name, is never opened.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kBackupMode);
    if (fd < 0) return NewFileWrite::notCreated;
    // One write: a short count (a full disk, a file-size limit) is a failure,
    // not something to continue.
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    const bool whole = written >= 0 && static_cast<std::size_t>(written) == bytes.size() && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (whole && closed && syncFolder(path.parent_path())) return NewFileWrite::written;
    deleteBackupFile(path);
    return NewFileWrite::notWritten;
}

void deleteBackupFile(const std::filesystem::path& path) noexcept {
    ::unlink(path.c_str());
    const auto folder = path.parent_path();
    syncFolder(folder);
}

}  // namespace billing
