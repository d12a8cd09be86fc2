#include <windows.h>

#include <cstddef>
#include <cwchar>
#include <exception>

#include "printers/platform_win.h"
#include "util/text.h"

namespace billing {
namespace {

// The enumeration library is loaded when a scan runs: a desktop without it,
// or with functions that only fail (as under Wine), gives an empty list. Its
// records are declared here with the layouts the library reads and writes.
struct BluetoothDeviceSearchParams {
    DWORD dwSize;
    BOOL fReturnAuthenticated;
    BOOL fReturnRemembered;
    BOOL fReturnUnknown;
    BOOL fReturnConnected;
    BOOL fIssueInquiry;
    UCHAR cTimeoutMultiplier;
    HANDLE hRadio;
};

constexpr std::size_t kBluetoothMaxNameSize = 248;

struct BluetoothDeviceInfo {
    DWORD dwSize;
    ULONGLONG address;  // the device address in the low 48 bits
    ULONG ulClassofDevice;
    BOOL fConnected;
    BOOL fRemembered;
    BOOL fAuthenticated;
    SYSTEMTIME stLastSeen;
    SYSTEMTIME stLastUsed;
    WCHAR szName[kBluetoothMaxNameSize];
};

#if defined(_WIN64)
static_assert(sizeof(BluetoothDeviceSearchParams) == 40);
static_assert(offsetof(BluetoothDeviceSearchParams, cTimeoutMultiplier) == 24);
static_assert(offsetof(BluetoothDeviceSearchParams, hRadio) == 32);
static_assert(sizeof(BluetoothDeviceInfo) == 560);
static_assert(offsetof(BluetoothDeviceInfo, address) == 8);
static_assert(offsetof(BluetoothDeviceInfo, fAuthenticated) == 28);
static_assert(offsetof(BluetoothDeviceInfo, szName) == 64);
#endif

using FindFirstDevice = HANDLE(WINAPI*)(const BluetoothDeviceSearchParams*, BluetoothDeviceInfo*);
using FindNextDevice = BOOL(WINAPI*)(HANDLE, BluetoothDeviceInfo*);
using FindDeviceClose = BOOL(WINAPI*)(HANDLE);

constexpr UCHAR kInquiryMultiplier = 2;  // in units of 1.28 s

template <class Function>
Function lookUp(HMODULE module, const char* name) {
    const FARPROC found = GetProcAddress(module, name);
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

class EnumerationLibrary {
public:
    EnumerationLibrary() {
        // Only from the system folder, never from beside the program.
        for (const wchar_t* name : {L"bthprops.cpl", L"BluetoothApis.dll"}) {
            module_ = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
            if (module_ == nullptr) continue;
            findFirst = lookUp<FindFirstDevice>(module_, "BluetoothFindFirstDevice");
            findNext = lookUp<FindNextDevice>(module_, "BluetoothFindNextDevice");
            findClose = lookUp<FindDeviceClose>(module_, "BluetoothFindDeviceClose");
            if (findFirst != nullptr && findNext != nullptr && findClose != nullptr) return;
            FreeLibrary(module_);
            module_ = nullptr;
        }
        findFirst = nullptr;
        findNext = nullptr;
        findClose = nullptr;
    }
    EnumerationLibrary(const EnumerationLibrary&) = delete;
    EnumerationLibrary& operator=(const EnumerationLibrary&) = delete;
    ~EnumerationLibrary() {
        if (module_ != nullptr) FreeLibrary(module_);
    }

    bool loaded() const { return module_ != nullptr; }

    FindFirstDevice findFirst = nullptr;
    FindNextDevice findNext = nullptr;
    FindDeviceClose findClose = nullptr;

private:
    HMODULE module_ = nullptr;
};

class DeviceSearch {
public:
    DeviceSearch(const EnumerationLibrary& library, HANDLE search) : library_(library), search_(search) {}
    DeviceSearch(const DeviceSearch&) = delete;
    DeviceSearch& operator=(const DeviceSearch&) = delete;
    ~DeviceSearch() { library_.findClose(search_); }

    bool next(BluetoothDeviceInfo& info) const { return library_.findNext(search_, &info) != FALSE; }

private:
    const EnumerationLibrary& library_;
    HANDLE search_;
};

BluetoothDeviceInfo emptyInfo() {
    BluetoothDeviceInfo info{};
    info.dwSize = sizeof info;
    return info;
}

BluetoothRecord recordOf(const BluetoothDeviceInfo& info) {
    BluetoothRecord record;
    for (std::size_t i = 0; i < record.address.size(); ++i) {
        record.address[i] = static_cast<std::uint8_t>(info.address >> (8 * (record.address.size() - 1 - i)));
    }
    const std::size_t length = wcsnlen(info.szName, kBluetoothMaxNameSize);
    try {
        record.name = wideToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(info.szName), length));
    } catch (const std::runtime_error&) {
        record.name.clear();  // the device is still listed by its address
    }
    record.paired = info.fAuthenticated != FALSE;
    return record;
}

}  // namespace

std::vector<BluetoothRecord> windowsBluetoothRecords(std::size_t limit) noexcept {
    std::vector<BluetoothRecord> records;
    if (limit == 0) return records;
    try {
        const EnumerationLibrary library;
        if (!library.loaded()) return records;
        BluetoothDeviceSearchParams params{};
        params.dwSize = sizeof params;
        params.fReturnAuthenticated = TRUE;
        params.fReturnRemembered = TRUE;
        params.fReturnUnknown = TRUE;
        params.fReturnConnected = TRUE;
        params.fIssueInquiry = TRUE;
        params.cTimeoutMultiplier = kInquiryMultiplier;
        params.hRadio = nullptr;  // every local radio
        BluetoothDeviceInfo info = emptyInfo();
        const HANDLE found = library.findFirst(&params, &info);
        if (found == nullptr) return records;  // no radio or no device
        const DeviceSearch search(library, found);
        do {
            records.push_back(recordOf(info));
            info = emptyInfo();
        } while (records.size() < limit && search.next(info));
    } catch (const std::exception&) {
        // Out of memory part-way: what was found so far is still a list.
    }
    return records;
}

}  // namespace billing
