/*
 * Lists Bluetooth devices on Windows by loading the system's device-search functions only when a
 * scan runs. windowsBluetoothRecords creates an EnumerationLibrary, which keeps the first library
 * that exports all three functions, and passes its function table to enumerateBluetoothDevices.
 * That function starts one search with an inquiry and wraps the handle in a DeviceSearch, so the
 * search is closed on every exit. It converts each reported device into a BluetoothRecord until
 * the limit is reached. The library object stays alive until enumeration returns, so the function
 * pointers stay valid throughout.
 */
#include "printers/bluetooth_win.h"

#include <cwchar>
#include <exception>
#include <stdexcept>

#include "printers/platform_win.h"
#include "util/text.h"

namespace billing {
namespace {

// Passed as cTimeoutMultiplier: 2 units of 1.28 s gives about 2.56 s of inquiry.
constexpr UCHAR kInquiryMultiplier = 2;

// Stores the named export in `function`, or null when the module lacks it; casting through a plain
// function pointer type converts the FARPROC to the caller's signature.
template <class Function>
void lookUp(HMODULE module, const char* name, Function& function) {
    const FARPROC found = GetProcAddress(module, name);
    function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

// The library is loaded when a scan runs, only from the system folder: a
// desktop without it, or with functions that only fail (as under Wine),
// gives an empty list.
class EnumerationLibrary {
public:
    EnumerationLibrary() {
        // Names are tried in order, and a module is kept only when all three lookups succeed;
        // otherwise it is freed and the next name is tried.
        for (const wchar_t* name : {L"bthprops.cpl", L"BluetoothApis.dll"}) {
            module_ = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
            if (module_ == nullptr) continue;
            lookUp(module_, "BluetoothFindFirstDevice", functions.findFirst);
            lookUp(module_, "BluetoothFindNextDevice", functions.findNext);
            lookUp(module_, "BluetoothFindDeviceClose", functions.findClose);
            if (functions.findFirst != nullptr && functions.findNext != nullptr && functions.findClose != nullptr) {
                return;
            }
            FreeLibrary(module_);
            module_ = nullptr;
        }
        // Reached only when no name qualified: this clears pointers that a partly matching module
        // left set, so enumerateBluetoothDevices sees nulls and returns an empty list.
        functions = {};
    }
    // Not copyable, since a copy would free the same module twice.
    EnumerationLibrary(const EnumerationLibrary&) = delete;
    EnumerationLibrary& operator=(const EnumerationLibrary&) = delete;
    ~EnumerationLibrary() {
        if (module_ != nullptr) FreeLibrary(module_);
    }

    bool loaded() const { return module_ != nullptr; }

    BluetoothEnumeration functions;

private:
    HMODULE module_ = nullptr;
};

// Owns one search handle and closes it in its destructor, both on normal exit and when an
// exception leaves the loop.
class DeviceSearch {
public:
    DeviceSearch(const BluetoothEnumeration& functions, HANDLE search) : functions_(functions), search_(search) {}
    DeviceSearch(const DeviceSearch&) = delete;
    DeviceSearch& operator=(const DeviceSearch&) = delete;
    ~DeviceSearch() { functions_.findClose(search_); }

    bool next(BluetoothDeviceInfo& info) const { return functions_.findNext(search_, &info) != FALSE; }

private:
    // Held by reference, so the caller's function table must outlive the search.
    const BluetoothEnumeration& functions_;
    HANDLE search_;
};

// A record whose size field is set, as the library requires for every call.
BluetoothDeviceInfo emptyInfo() {
    BluetoothDeviceInfo info{};
    info.dwSize = sizeof info;
    return info;
}

// Splits the 48-bit address into bytes, most significant first: for 0x001122334455, i=0 shifts by
// 40 and gives 0x00, and i=5 shifts by 0 and gives 0x55. The name is read up to its first null,
// but never past 248 characters.
BluetoothRecord recordOf(const BluetoothDeviceInfo& info) {
    BluetoothRecord record;
    for (std::size_t i = 0; i < record.address.size(); ++i) {
        record.address[i] = static_cast<std::uint8_t>(info.address >> (8 * (record.address.size() - 1 - i)));
    }
    const std::size_t length = wcsnlen(info.szName, kBluetoothMaxNameSize);
    try {
        record.name = wideToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(info.szName), length));
    } catch (const std::runtime_error&) {
        record.name.clear();  // still listed, by its address
    }
    record.paired = info.fAuthenticated != FALSE;
    return record;
}

}  // namespace

std::vector<BluetoothRecord> enumerateBluetoothDevices(const BluetoothEnumeration& functions,
                                                       std::size_t limit) noexcept {
    std::vector<BluetoothRecord> records;
    // A zero limit or any missing function returns an empty list without starting a search.
    if (limit == 0 || functions.findFirst == nullptr || functions.findNext == nullptr ||
        functions.findClose == nullptr) {
        return records;
    }
    try {
        BluetoothDeviceSearchParams params{};
        params.dwSize = sizeof params;
        // Asks for all four kinds of device, and fIssueInquiry also runs a fresh inquiry on every
        // local radio.
        params.fReturnAuthenticated = TRUE;
        params.fReturnRemembered = TRUE;
        params.fReturnUnknown = TRUE;
        params.fReturnConnected = TRUE;
        params.fIssueInquiry = TRUE;
        params.cTimeoutMultiplier = kInquiryMultiplier;
        params.hRadio = nullptr;
        BluetoothDeviceInfo info = emptyInfo();
        const HANDLE found = functions.findFirst(&params, &info);
        if (found == nullptr) return records;  // no radio or no device
        const DeviceSearch search(functions, found);
        // findFirst has already filled info with the first device, so that device is recorded
        // before any findNext. The limit is checked before each findNext, so at most `limit`
        // devices are read.
        do {
            records.push_back(recordOf(info));
            info = emptyInfo();
        } while (records.size() < limit && search.next(info));
    } catch (const std::exception&) {
        // Out of memory part-way: what was found so far is still a list.
    }
    return records;
}

std::vector<BluetoothRecord> windowsBluetoothRecords(std::size_t limit) noexcept {
    if (limit == 0) return {};
    const EnumerationLibrary library;
    if (!library.loaded()) return {};
    return enumerateBluetoothDevices(library.functions, limit);
}

}  // namespace billing
