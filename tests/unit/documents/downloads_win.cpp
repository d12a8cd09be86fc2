#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <stdexcept>

#include "documents_test_support.h"

namespace billing::test {
namespace {

std::filesystem::path knownDownloads() {
    wchar_t* raw = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_DONT_VERIFY, nullptr, &raw);
    std::filesystem::path path = SUCCEEDED(result) && raw != nullptr ? std::filesystem::path(raw) : std::filesystem::path();
    CoTaskMemFree(raw);
    return path;
}

void setDownloads(const std::filesystem::path& folder) {
    if (FAILED(SHSetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, folder.c_str()))) {
        throw std::runtime_error("could not redirect the Downloads folder");
    }
}

}  // namespace

// The prefix's Downloads is a link into the build folder (scripts/test); the
// tests go one step further and use a folder of their own.
DownloadsRedirect::DownloadsRedirect(const std::filesystem::path& folder) : previous_(knownDownloads()) {
    setDownloads(folder);
    if (knownDownloads() != folder) throw std::runtime_error("the Downloads folder did not move");
}

DownloadsRedirect::~DownloadsRedirect() {
    try {
        if (!previous_.empty()) setDownloads(previous_);
    } catch (...) {
    }
}

}  // namespace billing::test
