#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <memory>
#include <stdexcept>

#include "documents/backup.h"
#include "util/files.h"
#include "util/text.h"

namespace billing {
namespace {

struct CoTaskMemDeleter {
    void operator()(wchar_t* p) const { CoTaskMemFree(p); }
};

}  // namespace

std::filesystem::path downloadsFolder() {
    wchar_t* raw = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_CREATE, nullptr, &raw);
    // The string is the caller's to free even when the call fails.
    const std::unique_ptr<wchar_t, CoTaskMemDeleter> owned(raw);
    if (FAILED(result) || raw == nullptr) throw std::runtime_error("Downloads folder unavailable. Nothing was removed.");
    return std::filesystem::path(raw);
}

NewFileWrite writeNewFile(const std::filesystem::path& path, ByteView bytes) noexcept {
    // CREATE_NEW: an existing file of that name is never opened.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return NewFileWrite::notCreated;
    // One write whose count must be the whole backup (at most 25,000,000 bytes).
    DWORD written = 0;
    const bool whole = bytes.size() <= MAXDWORD &&
                       WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                       written == bytes.size() && FlushFileBuffers(file);
    const bool closed = CloseHandle(file);
    if (whole && closed) return NewFileWrite::written;
    deleteBackupFile(path);
    return NewFileWrite::notWritten;
}

std::string readBackDigest(const std::filesystem::path& path, std::size_t size) noexcept {
    try {
        const Bytes stored = readWholeFile(path, kMaxBackupBytes);
        return stored.size() == size ? hexLower(sha256Digest(stored)) : std::string();
    } catch (...) {
        return {};
    }
}

void deleteBackupFile(const std::filesystem::path& path) noexcept { DeleteFileW(path.c_str()); }

}  // namespace billing
