#include "documents/backup.h"

#include <exception>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <vector>

#include "documents/backup_shape.h"
#include "util/failure.h"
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

// The folders that do not exist yet, deepest first.
std::vector<std::filesystem::path> missingFolders(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> missing;
    std::error_code error;
    for (auto p = folder; !p.empty() && !std::filesystem::exists(p, error) && !error; p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    return missing;
}

// Takes away again the folders a refused request created; one that holds
// anything by now stays.
void removeFolders(const std::vector<std::filesystem::path>& created) noexcept {
    std::error_code error;
    for (const auto& folder : created) std::filesystem::remove(folder, error);
}

// The file written, flushed and read back, as far as it got.
struct Stored {
    NewFileWrite write = NewFileWrite::notCreated;
    std::string digest;  // of what was read back; empty when that failed
};

// Everything that touches the file, off the thread that checks the shape
// meanwhile. Stops early when asked to: the file is not wanted then.
void store(const std::filesystem::path& file, ByteView bytes, const std::stop_token& stop, Stored& stored) noexcept {
    if (stop.stop_requested()) return;
    stored.write = writeNewFile(file, bytes);
    if (stored.write != NewFileWrite::written || stop.stop_requested()) return;
    stored.digest = readBackDigest(file, bytes.size());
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
    if (!isValidBackupName(name)) fail(kInvalidName);
    if (base64.size() > kMaxBackupBase64Chars) fail(kTooLarge);
    const Bytes bytes = decodeBase64(base64);
    if (bytes.size() > kMaxBackupBytes) fail(kTooLarge);

    // Where the file goes; a failure here is reported only once the shape
    // has passed, as the shape is what the page is told about first.
    std::filesystem::path file;
    std::vector<std::filesystem::path> createdFolders;
    std::exception_ptr folderFailure;
    try {
        const auto folder = downloads() / kBackupFolderName;
        createdFolders = missingFolders(folder);
        std::filesystem::create_directories(folder);
        // The name rules leave only ASCII letters, digits, "-", "_" and ".".
        file = folder / name;
    } catch (...) {
        folderFailure = std::current_exception();
    }

    // The file is written, flushed, read back and hashed on a second core
    // while this one checks the shape and hashes the decoded bytes; the file
    // stays only when all of it succeeds.
    Stored stored;
    std::exception_ptr shapeFailure;
    std::string digest;
    {
        std::jthread storer;
        if (!folderFailure) {
            try {
                storer = std::jthread([&file, &bytes, &stored](std::stop_token stop) noexcept {
                    store(file, bytes, stop, stored);
                });
            } catch (...) {
                // No second thread: the file is written after the shape check instead.
            }
        }
        try {
            // Strict JSON (no comments) of the right shape; the file holds the
            // bytes exactly as received. The quick scan settles the usual
            // backup; for anything else the JSON parser decides, with the
            // library's error text or the nesting bound's.
            if (scanBackupShape(bytes) != BackupShape::valid &&
                !hasBackupShape(parseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))) {
                fail(kInvalidBackup);
            }
        } catch (...) {
            shapeFailure = std::current_exception();
            storer.request_stop();
        }
        if (!shapeFailure) {
            try {
                digest = hexLower(sha256Digest(bytes));
            } catch (...) {
                digest.clear();  // fails the comparison below
            }
        }
        if (storer.joinable()) {
            storer.join();
        } else if (!folderFailure && !shapeFailure) {
            store(file, bytes, {}, stored);
        }
    }
    if (shapeFailure) {
        if (stored.write == NewFileWrite::written) deleteBackupFile(file);
        removeFolders(createdFolders);
        std::rethrow_exception(shapeFailure);
    }
    if (folderFailure) std::rethrow_exception(folderFailure);
    switch (stored.write) {
        case NewFileWrite::notCreated:
            fail(kNotCreated);
        case NewFileWrite::notWritten:
            fail(kNotVerified);
        case NewFileWrite::written:
            break;
    }
    // The read-back copy is the file's, compared with what was asked for.
    if (digest.empty() || stored.digest != digest) {
        deleteBackupFile(file);
        fail(kNotVerified);
    }
    return Json{{"saved", true},
                {"bytes", bytes.size()},
                {"sha256", digest},
                {"name", name},
                {"location", kBackupLocation}};
}

}  // namespace billing
