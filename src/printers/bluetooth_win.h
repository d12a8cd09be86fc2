#pragma once
// The Bluetooth enumeration functions, which bluetooth_win.cpp loads when a
// scan runs, and the records they read and write, declared with the layouts
// of the system's library (no SDK header is needed to build).
#include <windows.h>

#include <cstddef>
#include <vector>

#include "printers/discovery.h"

namespace billing {

struct BluetoothDeviceSearchParams {
    DWORD dwSize;
    BOOL fReturnAuthenticated;
    BOOL fReturnRemembered;
    BOOL fReturnUnknown;
    BOOL fReturnConnected;
    BOOL fIssueInquiry;
    UCHAR cTimeoutMultiplier;  // in units of 1.28 s
    HANDLE hRadio;             // null: every local radio
};

inline constexpr std::size_t kBluetoothMaxNameSize = 248;

struct BluetoothDeviceInfo {
    DWORD dwSize;
    ULONGLONG address;  // the device address in the low 48 bits, first pair most significant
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

struct BluetoothEnumeration {
    HANDLE(WINAPI* findFirst)(const BluetoothDeviceSearchParams*, BluetoothDeviceInfo*) = nullptr;
    BOOL(WINAPI* findNext)(HANDLE, BluetoothDeviceInfo*) = nullptr;
    BOOL(WINAPI* findClose)(HANDLE) = nullptr;
};

// One search over the given functions: every device they report, at most
// `limit`, with the search closed; nothing found gives an empty list.
std::vector<BluetoothRecord> enumerateBluetoothDevices(const BluetoothEnumeration& functions,
                                                       std::size_t limit) noexcept;

}  // namespace billing
