/*
 * Turns the platform's raw printer and Bluetooth records into the JSON lists sent to the page, and
 * answers whether a system queue name could have been picked from such a list. Each list builder
 * keeps the records' order, stops at its cap and attaches a note to each entry plus a note for the
 * whole list. listWindowsPrinters and scanBluetoothPrinters only fetch records from the
 * PrinterPlatform and build the list. isInstalledWindowsPrinter fetches the records again and
 * applies the same cap as the list.
 */
#include "printers/discovery.h"

#include <algorithm>
#include <cstdio>

#include "printers/jobs.h"
#include "printers/texts.h"

namespace billing {
namespace {

constexpr std::string_view kBluetoothListNote =
    "Only printers supporting Bluetooth Classic ESC/POS are supported directly.";
constexpr std::string_view kPairedNote = "Paired Bluetooth device";

}  // namespace

std::string bluetoothAddressText(const std::array<std::uint8_t, 6>& address) {
    // 17 characters for six pairs and five colons, plus the terminating null. %02X gives
    // zero-padded uppercase pairs, so a byte 0x0A prints as 0A.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", address[0], address[1], address[2],
                  address[3], address[4], address[5]);
    return text;
}

Json buildSystemPrinterList(const std::vector<SystemPrinterRecord>& records) {
    const PrinterTexts& texts = printerTexts();
    Json devices = Json::array();
    for (const auto& record : records) {
        // The cap is checked before each push, so the list holds at most 150 entries.
        if (devices.size() == kMaxSystemPrinters) break;
        // The queue name serves as both id and label, and only a default queue gets the default
        // note.
        devices.push_back({{"id", record.name},
                           {"name", record.name},
                           {"transport", "system"},
                           {"isDefault", record.isDefault},
                           {"note", record.isDefault ? texts.defaultPrinterNote : texts.installedPrinterNote}});
    }
    return {{"devices", std::move(devices)}, {"note", texts.systemListNote}};
}

Json buildBluetoothList(const std::vector<BluetoothRecord>& records) {
    const PrinterTexts& texts = printerTexts();
    Json devices = Json::array();
    for (const auto& record : records) {
        if (devices.size() == kMaxBluetoothDevices) break;
        // The id is the colon-separated address text; the name is passed through as it is, even
        // when empty.
        devices.push_back({{"id", bluetoothAddressText(record.address)},
                           {"name", record.name},
                           {"transport", "bluetooth"},
                           {"paired", record.paired},
                           {"note", record.paired ? kPairedNote : texts.unpairedNote}});
    }
    return {{"devices", std::move(devices)}, {"note", kBluetoothListNote}};
}

Json listWindowsPrinters(PrinterPlatform& platform) { return buildSystemPrinterList(platform.systemPrinters()); }

Json scanBluetoothPrinters(PrinterPlatform& platform) {
    // Asks the platform for no more than the builder's own cap of 80.
    return buildBluetoothList(platform.bluetoothDevices(kMaxBluetoothDevices));
}

bool isInstalledWindowsPrinter(PrinterPlatform& platform, std::string_view name) {
    // Only what the list shows counts: a queue past the list's cap cannot
    // have been picked from it, so it is not offered as installed either.
    const auto records = platform.systemPrinters();
    const std::size_t shown = std::min(records.size(), kMaxSystemPrinters);
    for (std::size_t i = 0; i < shown; ++i) {
        if (records[i].name == name) return true;
    }
    return false;
}

}  // namespace billing
