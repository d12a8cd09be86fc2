#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <stdexcept>
#include <string>

#include "documents_test_support.h"

namespace billing::test {
namespace {

// Where the shell looks up the user's Downloads folder. Written directly:
// Wine does not implement SHSetKnownFolderPath.
constexpr wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr wchar_t kDownloadsValue[] = L"{374DE290-123F-4565-9164-39C4925E467B}";

std::filesystem::path knownDownloads() {
    wchar_t* raw = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_DONT_VERIFY, nullptr, &raw);
    std::filesystem::path path = SUCCEEDED(result) && raw != nullptr ? std::filesystem::path(raw) : std::filesystem::path();
    CoTaskMemFree(raw);
    return path;
}

std::wstring readEntry() {
    wchar_t buffer[32'768];
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_CURRENT_USER, kShellFolders, kDownloadsValue, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ |
                     RRF_NOEXPAND, nullptr, buffer, &size) != ERROR_SUCCESS) {
        return {};
    }
    return buffer;
}

void writeEntry(const std::wstring& value) {
    const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    if (RegSetKeyValueW(HKEY_CURRENT_USER, kShellFolders, kDownloadsValue, REG_EXPAND_SZ, value.c_str(), bytes) !=
        ERROR_SUCCESS) {
        throw std::runtime_error("could not redirect the Downloads folder");
    }
}

}  // namespace

// The prefix's Downloads is a link into the build folder (scripts/test); the
// tests go one step further and use a folder of their own.
DownloadsRedirect::DownloadsRedirect(const std::filesystem::path& folder) : previous_(readEntry()) {
    writeEntry(folder.wstring());
    if (knownDownloads() != folder) throw std::runtime_error("the Downloads folder did not move");
}

DownloadsRedirect::~DownloadsRedirect() {
    try {
        writeEntry(previous_.empty() ? std::wstring(L"%USERPROFILE%\\Downloads") : previous_.wstring());
    } catch (...) {
    }
}

}  // namespace billing::test
