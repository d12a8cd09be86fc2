// Bluetooth discovery against BlueZ as python3-dbusmock plays it, on a
// system bus of the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "printers/bluetooth_bluez.h"
#include "private_bus.h"

namespace billing::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Prints the six bytes in array order as upper-case hex pairs joined by colons. That is 17
// characters plus the terminator.
std::string addressText(const std::array<std::uint8_t, 6>& bytes) {
    char text[18];
    std::snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2], bytes[3],
                  bytes[4], bytes[5]);
    return text;
}

// Device i ends in the octets i/16 and i. For example, i = 37 gives 00:11:22:33:02:25, and these
// addresses are increasing for i below 100.
std::string deviceAddress(int i) {
    char text[32];
    std::snprintf(text, sizeof(text), "00:11:22:33:%02X:%02X", (i / 16) & 0xff, i & 0xff);
    return text;
}

// A hundred devices are offered, device 1 has no name, and every third one is paired. The reader
// must return them in address order, cut at the limit.
TEST(BluezDevices, ListsKnownDevicesUpToTheLimitWithTheirPairing) {
    PrivateSystemBus bus;
    bus.startBluezMock();
    bus.addAdapter("hci0");
    for (int i = 0; i < 100; ++i) {
        bus.addDevice("hci0", deviceAddress(i), i == 1 ? "" : "Printer " + std::to_string(i));
        if (i % 3 == 0) bus.pairDevice("hci0", deviceAddress(i));
    }
    const auto started = Clock::now();
    // A zero discovery time lists only devices already known, so the call must return within five
    // seconds.
    const auto records = bluezDevices(kMaxBluetoothDevices, 0ms);
    EXPECT_LT(Clock::now() - started, 5s);
    ASSERT_EQ(records.size(), kMaxBluetoothDevices);
    for (int i = 0; i < static_cast<int>(records.size()); ++i) {
        const auto& record = records[static_cast<std::size_t>(i)];
        SCOPED_TRACE(i);
        EXPECT_EQ(addressText(record.address), deviceAddress(i));
        EXPECT_EQ(record.name, i == 1 ? "" : "Printer " + std::to_string(i));
        EXPECT_EQ(record.paired, i % 3 == 0);
    }
    // The raw bytes of the first record, so the address is held in display order and not reversed.
    EXPECT_EQ(records[0].address, (std::array<std::uint8_t, 6>{0x00, 0x11, 0x22, 0x33, 0x00, 0x00}));
}

TEST(BluezDevices, DiscoveryRunsForItsTimeAndFindsNewDevices) {
    PrivateSystemBus bus;
    bus.startBluezMock();
    bus.addAdapter("hci0");
    bus.addDevice("hci0", "AA:BB:CC:00:00:01", "Known");
    // A device that only a running discovery finds.
    bus.addMethod("/org/bluez/hci0", "org.bluez.Adapter1", "StartDiscovery",
                  "self.AddDevice('hci0', 'AA:BB:CC:00:00:02', 'Found nearby')");
    const auto started = Clock::now();
    const auto records = bluezDevices(kMaxBluetoothDevices, kBluetoothDiscoveryTime);
    const auto took = Clock::now() - started;
    // Discovery must last its whole time, and stopping it must take under three seconds more.
    EXPECT_GE(took, kBluetoothDiscoveryTime);
    EXPECT_LT(took, kBluetoothDiscoveryTime + 3s);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(addressText(records[1].address), "AA:BB:CC:00:00:02");
    EXPECT_EQ(records[1].name, "Found nearby");

    // The adapter must see the BR/EDR filter, then the start, then the matching stop, in that
    // order.
    const auto calls = bus.calls("/org/bluez/hci0");
    const std::vector<std::string> expected{"SetDiscoveryFilter [<{'Transport': <'bredr'>}>]", "StartDiscovery []",
                                            "StopDiscovery []"};
    EXPECT_EQ(calls, expected);
}

TEST(BluezDevices, RefusedDiscoveryStillListsPairedDevicesWithoutWaiting) {
    PrivateSystemBus bus;
    bus.startBluezMock();
    bus.addAdapter("hci0");
    bus.addDevice("hci0", "AA:BB:CC:00:00:01", "Paired printer");
    bus.pairDevice("hci0", "AA:BB:CC:00:00:01");
    // StartDiscovery raises NotReady here. The reader must then skip the wait and still list the
    // paired device.
    bus.addMethod("/org/bluez/hci0", "org.bluez.Adapter1", "StartDiscovery",
                  "raise dbus.exceptions.DBusException('Resource Not Ready', name='org.bluez.Error.NotReady')");
    const auto started = Clock::now();
    const auto records = bluezDevices(kMaxBluetoothDevices, kBluetoothDiscoveryTime);
    EXPECT_LT(Clock::now() - started, kBluetoothDiscoveryTime);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].paired);
    EXPECT_EQ(records[0].name, "Paired printer");
}

// Each of the three situations must yield an empty list, not an error, in under two seconds.
TEST(BluezDevices, NoBusNoBluezNoAdapterIsAnEmptyList) {
    const auto scan = [](const char* situation) {
        SCOPED_TRACE(situation);
        const auto started = Clock::now();
        EXPECT_TRUE(bluezDevices(kMaxBluetoothDevices, kBluetoothDiscoveryTime).empty());
        EXPECT_LT(Clock::now() - started, 2s);
    };
    TempDir nowhere;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (nowhere / "no_bus").string()).c_str(), 1);
    // The bus address points at a socket that does not exist in an empty temporary directory.
    scan("no system bus");
    PrivateSystemBus bus;
    // The private bus is up from here, but nothing answers for BlueZ until the mock starts.
    scan("a bus without BlueZ");
    bus.startBluezMock();
    scan("BlueZ without an adapter");
}

}  // namespace
}  // namespace billing::test
