/*
 * Tests how printer records become the device lists sent to the page, and how lookups go through
 * the platform. buildSystemPrinterList and buildBluetoothList are called directly and checked for
 * field layout, order, notes and size caps. isInstalledWindowsPrinter, listWindowsPrinters and
 * scanBluetoothPrinters run against FakePlatform, whose printers, devices and listFailure script
 * the platform and whose bluetoothLimit records what was asked. The last test ties every
 * user-facing text to the platform it names.
 */
#include <gtest/gtest.h>

#include "printer_fakes.h"
#include "printers/discovery.h"
#include "printers/jobs.h"
#include "printers/texts.h"
#include "support/test_support.h"

namespace billing {
namespace {

using test::FakePlatform;

// Produces "Queue 0", "Queue 1", …, with only defaultIndex marked default. A defaultIndex outside
// the range leaves none default.
std::vector<SystemPrinterRecord> numberedPrinters(int count, int defaultIndex) {
    std::vector<SystemPrinterRecord> records;
    for (int i = 0; i < count; ++i) records.push_back({"Queue " + std::to_string(i), i == defaultIndex});
    return records;
}

TEST(PrinterDiscovery, SystemPrintersAreListedInOrderWithDefaultAndNotes) {
    const PrinterTexts& texts = printerTexts();
    // Names differing only in case are both kept and stay in input order. Each id equals its name,
    // non-ASCII names pass through unchanged, and isDefault chooses which note a device carries.
    const Json list = buildSystemPrinterList({{"Kassen-Drücker", false}, {"Front", true}, {"front", false}});
    const Json expected = {
        {"devices",
         {{{"id", "Kassen-Drücker"}, {"name", "Kassen-Drücker"}, {"transport", "system"}, {"isDefault", false},
           {"note", texts.installedPrinterNote}},
          {{"id", "Front"}, {"name", "Front"}, {"transport", "system"}, {"isDefault", true},
           {"note", texts.defaultPrinterNote}},
          {{"id", "front"}, {"name", "front"}, {"transport", "system"}, {"isDefault", false},
           {"note", texts.installedPrinterNote}}}},
        {"note", texts.systemListNote}};
    EXPECT_EQ(list, expected);
    // An empty record list still carries the list-level note.
    EXPECT_EQ(buildSystemPrinterList({}), Json({{"devices", Json::array()}, {"note", texts.systemListNote}}));
}

TEST(PrinterDiscovery, ListsStopAtTheirCaps) {
    // Of 200 printers only the first 150 are kept. The default sits at index 199, so it is dropped
    // and no kept entry is marked default.
    const Json printers = buildSystemPrinterList(numberedPrinters(200, 199));
    ASSERT_EQ(printers["devices"].size(), 150u);
    EXPECT_EQ(printers["devices"][149]["id"], "Queue 149");
    for (const auto& device : printers["devices"]) EXPECT_FALSE(device["isDefault"].get<bool>());

    std::vector<BluetoothRecord> devices(100);
    // Only the last address byte varies, keeping ids distinct. Entry 79 therefore has last byte 79
    // = 0x4F, written as uppercase hex with colons.
    for (std::size_t i = 0; i < devices.size(); ++i) devices[i].address[5] = static_cast<std::uint8_t>(i);
    const Json bluetooth = buildBluetoothList(devices);
    ASSERT_EQ(bluetooth["devices"].size(), 80u);
    EXPECT_EQ(bluetooth["devices"][79]["id"], "00:00:00:00:00:4F");
}

TEST(PrinterDiscovery, BluetoothDevicesCarryAddressPairingAndNotes) {
    // Address bytes appear in the given order as uppercase hex. An empty name is kept as "", and
    // the paired flag selects between the two device notes.
    const Json list = buildBluetoothList({{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, "TM-P20", true},
                                          {{0xAB, 0xCD, 0xEF, 0x01, 0x02, 0xFE}, "", false}});
    const Json expected = {
        {"devices",
         {{{"id", "00:11:22:33:44:55"}, {"name", "TM-P20"}, {"transport", "bluetooth"}, {"paired", true},
           {"note", "Paired Bluetooth device"}},
          {{"id", "AB:CD:EF:01:02:FE"}, {"name", ""}, {"transport", "bluetooth"}, {"paired", false},
           {"note", printerTexts().unpairedNote}}}},
        {"note", "Only printers supporting Bluetooth Classic ESC/POS are supported directly."}};
    EXPECT_EQ(list, expected);
}

// The lookup is exact: case-sensitive, no trimming, and an empty name never matches. It only sees
// the 150 listed printers, so "Queue 150", the 151st, is not found though the platform has it.
TEST(PrinterDiscovery, InstalledCheckIsExactAndLimitedToTheListedPrinters) {
    FakePlatform platform;
    platform.printers = numberedPrinters(200, 3);
    EXPECT_TRUE(isInstalledWindowsPrinter(platform, "Queue 3"));
    EXPECT_TRUE(isInstalledWindowsPrinter(platform, "Queue 149"));
    EXPECT_FALSE(isInstalledWindowsPrinter(platform, "Queue 150"));
    EXPECT_FALSE(isInstalledWindowsPrinter(platform, "queue 3"));
    EXPECT_FALSE(isInstalledWindowsPrinter(platform, "Queue 3 "));
    EXPECT_FALSE(isInstalledWindowsPrinter(platform, ""));

    // With listFailure set, the fake's listing fails with that text, and both functions surface it
    // unchanged as their error.
    platform.listFailure = std::string(printerTexts().listUnavailable);
    EXPECT_EQ(test::errorOf([&] { isInstalledWindowsPrinter(platform, "Queue 3"); }), platform.listFailure);
    EXPECT_EQ(test::errorOf([&] { listWindowsPrinters(platform); }), platform.listFailure);
}

// The fake records the limit it was asked for, so the scan must pass the 80 cap down rather than
// trim afterwards.
TEST(PrinterDiscovery, BluetoothScanAsksThePlatformForNoMoreThanTheCap) {
    FakePlatform platform;
    platform.devices.resize(3);
    const Json list = scanBluetoothPrinters(platform);
    EXPECT_EQ(platform.bluetoothLimit, 80u);
    EXPECT_EQ(list["devices"].size(), 3u);
}

// Windows says its own name; Linux names the system's counterpart instead.
TEST(PrinterDiscovery, TextsNameThisDesktop) {
    // Each of these eleven texts must be non-empty and must contain "Windows" exactly when the
    // platform is "windows".
    const PrinterTexts& texts = printerTexts();
    const std::string_view all[] = {texts.unsupportedTransport, texts.selectInstalled, texts.systemListNote,
                                    texts.defaultPrinterNote,   texts.installedPrinterNote, texts.unpairedNote,
                                    texts.listTooLarge,         texts.listUnavailable,  texts.cannotOpen,
                                    texts.spoolerRejected,      texts.jobsNote};
    for (const auto text : all) {
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find("Windows") != std::string_view::npos, texts.platform == "windows") << text;
    }
    // Exact sentences are pinned only for Windows; any other build must report "linux".
    if (texts.platform == "windows") {
        EXPECT_EQ(texts.unsupportedTransport, "Choose a supported Windows printer connection.");
        EXPECT_EQ(texts.systemListNote, "Install the Canon Windows driver if your printer is not listed.");
        EXPECT_EQ(texts.unpairedNote, "Pair in Windows Bluetooth settings first");
        EXPECT_EQ(texts.jobsNote, "Open Windows printer settings to view spooler and paper status.");
    } else {
        EXPECT_EQ(texts.platform, "linux");
    }
}

}  // namespace
}  // namespace billing
