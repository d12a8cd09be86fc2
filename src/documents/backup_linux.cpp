#include <fcntl.h>
#include <glib.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

#include "documents/backup.h"
#include "documents/backup_linux.h"
#include "util/text.h"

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

std::string readBackDigest(const std::filesystem::path& path, std::size_t size) noexcept {
    // Read in pieces that stay in the cache while they are hashed: the whole
    // file in a buffer of its own would cost a pass over fresh memory.
    constexpr std::size_t kPiece = 1 << 19;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, "SHA256", nullptr), &EVP_MD_free);
    std::unique_ptr<std::uint8_t[]> piece(new (std::nothrow) std::uint8_t[kPiece]);
    bool read = context && md && piece && EVP_DigestInit_ex(context.get(), md.get(), nullptr) == 1;
    std::size_t total = 0;
    while (read) {
        const ssize_t got = ::read(fd, piece.get(), kPiece);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            read = got == 0;
            break;
        }
        total += static_cast<std::size_t>(got);
        // A file longer than what was written fails here, before it is all read.
        read = total <= size && EVP_DigestUpdate(context.get(), piece.get(), static_cast<std::size_t>(got)) == 1;
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!read || total != size || EVP_DigestFinal_ex(context.get(), digest, &length) != 1 || length != 32) return {};
    try {
        return hexLower(ByteView(digest, length));
    } catch (...) {
        return {};
    }
}

void deleteBackupFile(const std::filesystem::path& path) noexcept {
    ::unlink(path.c_str());
    const auto folder = path.parent_path();
    syncFolder(folder);
}

}  // namespace billing
