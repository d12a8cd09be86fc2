#pragma once
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/protocol.h"
#include "desktop/host.h"
#include "printers/discovery.h"
#include "printers/transport.h"

namespace billing {

inline constexpr std::string_view kPrintJobIdAlphabet =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-";
inline constexpr std::size_t kMaxAttemptedPrintJobs = 100;
inline constexpr std::string_view kPrintUnconfirmedPrefix =
    "Print status is unconfirmed. Check the printer before retrying. ";

enum class SettingsPage { printing, bluetooth, wifi };

// What the desktop does for receipt printers. One instance lives for the
// whole process (workers hold it by reference); every member but
// openSettings may run on a worker thread.
class PrinterPlatform {
public:
    virtual std::vector<SystemPrinterRecord> systemPrinters() = 0;          // raises the list's failures
    virtual std::vector<BluetoothRecord> bluetoothDevices(std::size_t limit) = 0;  // never fails
    virtual Spooler& spooler() = 0;
    virtual StreamConnector& connector() = 0;
    // UI thread: opens the desktop's own settings page (return value unchecked).
    virtual void openSettings(SettingsPage page, Host& host) = 0;

protected:
    ~PrinterPlatform() = default;
};

// The desktop's printer platform, created once and never destroyed.
PrinterPlatform& systemPrinterPlatform();

// Device lists and the installed-printer check over a platform.
Json listWindowsPrinters(PrinterPlatform& platform);
Json scanBluetoothPrinters(PrinterPlatform& platform);
bool isInstalledWindowsPrinter(PrinterPlatform& platform, std::string_view name);

// Document printing, which receipts with transport "system" are handed to.
struct DocumentPrintRoute {
    std::function<void(const Json& request, Host& host)> systemPrint;
    std::function<bool()> busy;  // documentPrintBusy
};

// The "printer" requests: UI thread only.
class PrinterJobs {
public:
    PrinterJobs(PrinterPlatform& platform, DocumentPrintRoute documents)
        : platform_(platform), documents_(std::move(documents)) {}

    // Answers through postPrinterResult, hands off to document printing, or
    // starts a worker; raises what fails on the UI thread.
    void handlePrinterRequest(const Json& request, Host& host);

    const std::set<std::string>& attemptedPrintJobs() const { return attemptedPrintJobs_; }

private:
    PrinterPlatform& platform_;
    DocumentPrintRoute documents_;
    std::set<std::string> attemptedPrintJobs_;  // ascending byte order
    std::deque<std::string> attemptOrder_;      // the same jobs, oldest first
};

bool isValidPrintJobId(std::string_view job) noexcept;

// Starts one detached thread that owns `request` and posts exactly one
// printer-result event to `outbox`; returns before any printer work begins.
void dispatchPrinter(Json request, Outbox& outbox, PrinterPlatform& platform);

// The worker's body: always posts exactly one event.
void runPrinterWorker(const Json& request, Outbox& outbox, PrinterPlatform& platform) noexcept;

// "connect" or "print" on a worker: the result object, or raises.
Json runPrinterJob(const Json& request, PrinterPlatform& platform);

}  // namespace billing
