#include "documents/backup.h"

#include <stdexcept>
#include <thread>

#include "documents/backup_shape.h"
#include "util/files.h"
#include "util/json.h"
#include "util/text.h"

namespace billing {
namespace {

constexpr std::string_view kInvalidName = "Invalid safety backup filename.";
constexpr std::string_view kTooLarge = "Backup is too large. Nothing was removed.";
constexpr std::string_view kInvalidBackup = "Invalid business backup. Nothing was removed.";
constexpr std::string_view kNotCreated = "Could not create the backup file. Nothing was removed.";
constexpr std::string_view kNotVerified = "Backup could not be saved or verified. Nothing was removed.";
constexpr std::string_view kNameCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.";

[[noreturn]] void raise(std::string_view message) { throw std::runtime_error(std::string(message)); }

// The text of a string member, read in place (a backup may be 35 MB); any
// other type gets the JSON library's own type error.
const std::string& stringMember(const Json& request, const char* key) {
    const Json& value = request.at(key);
    if (!value.is_string()) (void)value.get<std::string>();
    return value.get_ref<const std::string&>();
}

bool hasBackupShape(const Json& backup) {
    if (!backup.is_object()) return false;
    const auto settings = backup.find("settings");
    const auto items = backup.find("items");
    const auto invoices = backup.find("invoices");
    return settings != backup.end() && settings->is_object() && items != backup.end() && items->is_array() &&
           invoices != backup.end() && invoices->is_array();
}

// The read-back copy is the file's, compared with what was asked for.
bool verifyWritten(const std::filesystem::path& file, ByteView bytes, const std::string& digest) noexcept {
    try {
        const Bytes stored = readWholeFile(file, kMaxBackupBytes);
        return stored.size() == bytes.size() && hexLower(sha256Digest(stored)) == digest;
    } catch (...) {
        return false;
    }
}

}  // namespace

bool isValidBackupName(std::string_view name) noexcept {
    if (!name.starts_with("TavrinBilling-backup-before-demo-removal-") &&
        !name.starts_with("TavrinBilling-backup-before-business-reset-")) {
        return false;
    }
    if (name.size() < kMinBackupNameBytes || name.size() > kMaxBackupNameBytes) return false;
    if (!name.ends_with(".json")) return false;
    if (name.find_first_not_of(kNameCharacters) != std::string_view::npos) return false;
    return name.find("..") == std::string_view::npos;
}

Json saveSafetyBackup(const Json& request, const std::function<void()>& verifyInstalledFiles,
                      const std::function<std::filesystem::path()>& downloads) {
    verifyInstalledFiles();
    const std::string& name = stringMember(request, "name");
    const std::string& base64 = stringMember(request, "base64");
    if (!isValidBackupName(name)) raise(kInvalidName);
    if (base64.size() > kMaxBackupBase64Chars) raise(kTooLarge);
    const Bytes bytes = decodeBase64(base64);
    if (bytes.size() > kMaxBackupBytes) raise(kTooLarge);

    // The digest is taken on a second core while the shape is checked, and
    // before the file exists, so a failure to compute it never leaves a file.
    std::string digest;
    std::filesystem::path file;
    {
        std::jthread hasher([&digest, &bytes]() noexcept {
            try {
                digest = hexLower(sha256Digest(bytes));
            } catch (...) {
                digest.clear();
            }
        });
        // Strict JSON (no comments) of the right shape; the file holds the
        // bytes exactly as received. The quick scan settles the usual backup;
        // for anything else the JSON parser decides, with the library's error
        // text or the nesting bound's.
        if (scanBackupShape(bytes) != BackupShape::valid &&
            !hasBackupShape(parseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))) {
            raise(kInvalidBackup);
        }
        const auto folder = downloads() / kBackupFolderName;
        std::filesystem::create_directories(folder);
        // The name rules leave only ASCII letters, digits, "-", "_" and ".".
        file = folder / name;
    }
    if (digest.empty()) raise(kNotVerified);

    switch (writeNewFile(file, bytes)) {
        case NewFileWrite::notCreated:
            raise(kNotCreated);
        case NewFileWrite::notWritten:
            raise(kNotVerified);
        case NewFileWrite::written:
            break;
    }
    if (!verifyWritten(file, bytes, digest)) {
        deleteBackupFile(file);
        raise(kNotVerified);
    }
    return Json{{"saved", true},
                {"bytes", bytes.size()},
                {"sha256", digest},
                {"name", name},
                {"location", kBackupLocation}};
}

}  // namespace billing
