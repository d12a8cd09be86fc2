/*
 * Windows form of PrinterPlatform. Printer and Bluetooth lists come from the Windows helper
 * functions. Spooling and streams go through one spooler and one connector, made in the
 * constructor and shared by every caller. A settings page opens by handing an ms-settings URI to
 * the host's default handler. systemPrinterPlatform builds the single instance on its first call
 * and never deletes it.
 */
#include <string_view>

#include "printers/jobs.h"
#include "printers/platform_win.h"

namespace billing {
namespace {

std::string_view settingsUri(SettingsPage page) {
    switch (page) {
        case SettingsPage::printing:
            return "ms-settings:printers";
        case SettingsPage::bluetooth:
            return "ms-settings:bluetooth";
        case SettingsPage::wifi:
            return "ms-settings:network-wifi";
    }
    // Reached only by a value outside the three enumerators, which then gets the printers page.
    return "ms-settings:printers";
}

class WindowsPrinterPlatform final : public PrinterPlatform {
public:
    WindowsPrinterPlatform() : spooler_(makeWindowsSpooler()), connector_(makeWinsockConnector()) {}

    std::vector<SystemPrinterRecord> systemPrinters() override { return windowsPrinterRecords(); }
    std::vector<BluetoothRecord> bluetoothDevices(std::size_t limit) override {
        return windowsBluetoothRecords(limit);
    }
    Spooler& spooler() override { return *spooler_; }
    StreamConnector& connector() override { return *connector_; }
    void openSettings(SettingsPage page, Host& host) override { host.openWithDefaultHandler(settingsUri(page)); }

private:
    std::unique_ptr<Spooler> spooler_;
    std::unique_ptr<StreamConnector> connector_;
};

}  // namespace

PrinterPlatform& systemPrinterPlatform() {
    // Workers hold it until they end, which may be after main() returns.
    static auto* const platform = new WindowsPrinterPlatform();
    return *platform;
}

}  // namespace billing
