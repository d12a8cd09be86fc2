/*
 * Windows side of the file helpers: the program's folder, the per-user local application data
 * folder, and a save that writes and flushes a temporary sibling, then moves it over the target.
 * Every failed save deletes the temporary file before throwing.
 */
#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "util/files.h"

namespace billing {
namespace {

[[noreturn]] void saveFailed() { throw std::runtime_error("Could not save secure storage"); }

struct CoTaskMemDeleter {
    void operator()(wchar_t* p) const { CoTaskMemFree(p); }
};

struct HandleCloser {
    void operator()(HANDLE h) const { CloseHandle(h); }
};

bool writeAll(HANDLE file, ByteView bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // WriteFile takes a DWORD count, so large buffers go in chunks of at most 0x4000'0000
        // bytes; a call writing nothing fails the loop rather than spinning.
        const DWORD chunk = left > 0x4000'0000 ? 0x4000'0000 : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(file, p, chunk, &written, nullptr) || written == 0) return false;
        p += written;
        left -= written;
    }
    return true;
}

}  // namespace

std::filesystem::path appFolder() {
    std::vector<wchar_t> buffer(kProgramPathCapacity, L'\0');
    // A truncated name fills the whole buffer, and programFolderOf refuses that length.
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    return programFolderOf(std::wstring_view(buffer.data(), length), buffer.size());
}

std::filesystem::path privateAppFolder() {
    wchar_t* raw = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &raw);
    // The string is the caller's to free even when the call fails.
    const std::unique_ptr<wchar_t, CoTaskMemDeleter> owned(raw);
    if (FAILED(result) || raw == nullptr) throw std::runtime_error("Private app folder unavailable");
    const auto folder = std::filesystem::path(raw) / kPrivateFolderName;
    std::filesystem::create_directories(folder);
    return folder;
}

void replaceFileAtomically(const std::filesystem::path& target, ByteView bytes) {
    const auto temporary = prepareTemporarySibling(target);
    {
        // Share mode 0 locks out other openers while writing; CREATE_ALWAYS truncates a leftover
        // temporary file.
        const HANDLE raw = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        if (raw == INVALID_HANDLE_VALUE) saveFailed();
        std::unique_ptr<void, HandleCloser> file(raw);
        // Flushed to the disk, not just to the cache, before the move makes it
        // the target, so a crash cannot leave a partial file under that name.
        const bool written = writeAll(raw, bytes) && FlushFileBuffers(raw);
        // Released first so the deleter does not close it again, and closed here so its failure is
        // seen.
        const bool closed = CloseHandle(file.release());
        if (!written || !closed) {
            DeleteFileW(temporary.c_str());
            saveFailed();
        }
    }
    // Replaces an existing target, and write-through returns only after the move is flushed to
    // disk.
    if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temporary.c_str());
        saveFailed();
    }
}

}  // namespace billing
