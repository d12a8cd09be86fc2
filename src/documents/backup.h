#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "bridge/protocol.h"
#include "util/bytes.h"

namespace billing {

inline constexpr std::size_t kMaxBackupBase64Chars = 35'000'000;
inline constexpr std::size_t kMaxBackupBytes = 25'000'000;
inline constexpr std::size_t kMinBackupNameBytes = 60;
inline constexpr std::size_t kMaxBackupNameBytes = 150;
inline constexpr std::string_view kBackupFolderName = "TavrinBilling";
inline constexpr std::string_view kBackupLocation = "Downloads/TavrinBilling";

// The file name rules, in their order; true when all hold.
bool isValidBackupName(std::string_view name) noexcept;

// The user's Downloads folder (platform body): "Downloads folder
// unavailable. Nothing was removed."
std::filesystem::path downloadsFolder();

// The "saveSafetyBackup" request. `verifyInstalledFiles` runs first and
// raises when the program's files have changed. Stores the decoded bytes as
// a new file in the backup folder inside `downloads()`, reads them back and
// compares digests; replies {"saved", "bytes", "sha256", "name", "location"}.
// After any failure from the write on, the file it created is gone again.
Json saveSafetyBackup(const Json& request, const std::function<void()>& verifyInstalledFiles,
                      const std::function<std::filesystem::path()>& downloads = downloadsFolder);

// Platform bodies (backup_linux.cpp, backup_win.cpp).

enum class NewFileWrite {
    written,     // created, written whole, flushed to the device and closed
    notCreated,  // nothing was created (an existing file is never touched)
    notWritten,  // created but not written and flushed whole; deleted again
};

// Creates `path` as a new file and writes `bytes` with one write call whose
// count is checked.
NewFileWrite writeNewFile(const std::filesystem::path& path, ByteView bytes) noexcept;

// Reads a new backup file back: the lower-case hexadecimal SHA-256 of what it
// holds, or nothing when it cannot be read, holds other than `size` bytes or
// cannot be hashed.
std::string readBackDigest(const std::filesystem::path& path, std::size_t size) noexcept;

// Removes a backup file that failed its check; never follows a link.
void deleteBackupFile(const std::filesystem::path& path) noexcept;

}  // namespace billing
