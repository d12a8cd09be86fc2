// The Bluetooth parts as Wine has them, the RFCOMM address bytes, and the
// settings pages.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>

#include "printers/jobs.h"
#include "printers/platform_win.h"
#include "support/fake_host.h"

namespace billing {
namespace {

// Wine's enumeration library exists but finds nothing (NULL, error 120): the
// scan must end with an empty list, not a crash or a failure.
TEST(WindowsBluetooth, LibraryWithoutRadioGivesAnEmptyList) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(systemPrinterPlatform().bluetoothDevices(kMaxBluetoothDevices).empty());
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
