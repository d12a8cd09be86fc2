// The Linux printer platform: CUPS queues, POSIX sockets, BlueZ.
#include "printers/bluetooth_bluez.h"
#include "printers/cups_spooler.h"
#include "printers/jobs.h"
#include "printers/settings_linux.h"
#include "printers/socket_posix.h"

namespace billing {

namespace {

class LinuxPrinterPlatform final : public PrinterPlatform {
public:
    std::vector<SystemPrinterRecord> systemPrinters() override { return cupsPrinters(); }
    std::vector<BluetoothRecord> bluetoothDevices(std::size_t limit) override {
        return bluezDevices(limit, kBluetoothDiscoveryTime);
    }
    Spooler& spooler() override { return spooler_; }
    StreamConnector& connector() override { return connector_; }
    void openSettings(SettingsPage page, Host& host) override { openDesktopSettings(page, host); }

private:
    CupsSpooler spooler_;
    PosixConnector connector_;
};

}  // namespace

PrinterPlatform& systemPrinterPlatform() {
    // Workers may still use it after main() returns: it is never destroyed.
    static auto* platform = new LinuxPrinterPlatform;
    return *platform;
}

}  // namespace billing
