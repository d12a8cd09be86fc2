// The Bluetooth parts as Wine has them, the RFCOMM address bytes, and the
// settings pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "printers/bluetooth_win.h"
#include "printers/jobs.h"
#include "printers/platform_win.h"
#include "support/fake_host.h"

namespace billing {
namespace {

// A radio with `devices` in range, standing in for the system's library:
// it writes what it saw and spoils each record's size field after filling
// it, as nothing promises that it is left alone.
struct FakeRadio {
    int devices = 0;
    int handed = 0;
    int nextCalls = 0;
    int closed = 0;
    std::vector<DWORD> sizesSeen;
    BluetoothDeviceSearchParams params{};
};
FakeRadio radio;
const HANDLE kSearch = reinterpret_cast<HANDLE>(std::uintptr_t{0x5EA4C});

void fill(BluetoothDeviceInfo* info, int index) {
    info->address = 0x0011'2233'4400ULL + static_cast<ULONGLONG>(index);
    const std::wstring name = index == 1 ? std::wstring(kBluetoothMaxNameSize, L'N')  // no terminator
                                         : L"Drucker \u00fc " + std::to_wstring(index);
    std::wmemcpy(info->szName, name.c_str(), std::min(name.size() + 1, kBluetoothMaxNameSize));
    info->fAuthenticated = index % 2 == 0;
    info->dwSize = 0;
}

HANDLE WINAPI fakeFindFirst(const BluetoothDeviceSearchParams* params, BluetoothDeviceInfo* info) {
    radio.params = *params;
    radio.sizesSeen.push_back(info->dwSize);
    if (radio.devices == 0) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return nullptr;
    }
    fill(info, radio.handed++);
    return kSearch;
}

BOOL WINAPI fakeFindNext(HANDLE search, BluetoothDeviceInfo* info) {
    ++radio.nextCalls;
    radio.sizesSeen.push_back(info->dwSize);
    if (search != kSearch || radio.handed >= radio.devices) return FALSE;
    fill(info, radio.handed++);
    return TRUE;
}

BOOL WINAPI fakeFindClose(HANDLE search) {
    if (search == kSearch) ++radio.closed;
    return TRUE;
}

TEST(WindowsBluetooth, SearchListsDevicesUpToTheLimitAndClosesOnce) {
    const BluetoothEnumeration functions{fakeFindFirst, fakeFindNext, fakeFindClose};
    const struct {
        int devices;
        std::size_t limit;
        std::size_t listed;
        int nextCalls;
        int closed;
    } cases[] = {
        {100, kMaxBluetoothDevices, 80, 79, 1},  // stops asking at the limit
        {3, kMaxBluetoothDevices, 3, 3, 1},      // the library says when there are no more
        {1, 1, 1, 0, 1},
        {0, kMaxBluetoothDevices, 0, 0, 0},      // no radio or nothing found: nothing to close
    };
    for (const auto& c : cases) {
        radio = FakeRadio{};
        radio.devices = c.devices;
        const auto records = enumerateBluetoothDevices(functions, c.limit);
        SCOPED_TRACE(c.devices);
        EXPECT_EQ(records.size(), c.listed);
        EXPECT_EQ(radio.nextCalls, c.nextCalls);
        EXPECT_EQ(radio.closed, c.closed);
        for (const DWORD size : radio.sizesSeen) EXPECT_EQ(size, sizeof(BluetoothDeviceInfo));
        EXPECT_EQ(radio.params.dwSize, sizeof(BluetoothDeviceSearchParams));
        EXPECT_TRUE(radio.params.fReturnAuthenticated && radio.params.fReturnRemembered &&
                    radio.params.fReturnUnknown && radio.params.fReturnConnected && radio.params.fIssueInquiry);
        EXPECT_EQ(radio.params.cTimeoutMultiplier, 2);
        EXPECT_EQ(radio.params.hRadio, nullptr);
    }
}

TEST(WindowsBluetooth, RecordsCarryAddressNameAndPairing) {
    radio = FakeRadio{};
    radio.devices = 3;
    const auto records = enumerateBluetoothDevices({fakeFindFirst, fakeFindNext, fakeFindClose}, 80);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].address, (std::array<std::uint8_t, 6>{0x00, 0x11, 0x22, 0x33, 0x44, 0x02}));
    EXPECT_EQ(bluetoothAddressText(records[2].address), "00:11:22:33:44:02");
    EXPECT_EQ(records[2].name, "Drucker \u00fc 2");
    EXPECT_EQ(records[1].name, std::string(kBluetoothMaxNameSize, 'N'));
    EXPECT_TRUE(records[0].paired);
    EXPECT_FALSE(records[1].paired);
}

// Wine's enumeration library loads, but its search finds nothing (NULL,
// error 120): the scan must end with an empty list, not a crash or a failure.
TEST(WindowsBluetooth, LibraryWithoutRadioGivesAnEmptyList) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(systemPrinterPlatform().bluetoothDevices(kMaxBluetoothDevices).empty());
    EXPECT_TRUE(scanBluetoothPrinters(systemPrinterPlatform()).at("devices").empty());
    EXPECT_TRUE(windowsBluetoothRecords(1).empty());
    EXPECT_TRUE(windowsBluetoothRecords(0).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The exact bytes handed to connect(): family 32, the address as a
// little-endian 64-bit number, the Serial Port service class in GUID memory
// order, port 0.
TEST(WindowsBluetooth, RfcommAddressBytes) {
    const SOCKADDR_BTH address = rfcommAddress(0x0011'2233'4455);
    std::array<std::uint8_t, 30> bytes{};
    static_assert(sizeof address == bytes.size());
    std::memcpy(bytes.data(), &address, bytes.size());
    const std::array<std::uint8_t, 30> expected{
        0x20, 0x00,                                      // AF_BTH
        0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00,  // 00:11:22:33:44:55
        0x01, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10,  // 00001101-0000-1000-
        0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB,  // 8000-00805F9B34FB
        0x00, 0x00, 0x00, 0x00,                          // port 0
    };
    EXPECT_EQ(bytes, expected);
}

TEST(WindowsSettings, EachPageOpensItsSettingsAddress) {
    const struct {
        SettingsPage page;
        const char* uri;
    } cases[] = {
        {SettingsPage::printing, "ms-settings:printers"},
        {SettingsPage::bluetooth, "ms-settings:bluetooth"},
        {SettingsPage::wifi, "ms-settings:network-wifi"},
    };
    for (const auto& c : cases) {
        test::FakeHost host;
        host.desktopAccepts = false;  // the answer is not looked at
        systemPrinterPlatform().openSettings(c.page, host);
        ASSERT_EQ(host.opened.size(), 1u);
        EXPECT_EQ(host.opened[0], c.uri);
    }
}

}  // namespace
}  // namespace billing
