#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/protocol.h"
#include "desktop/host.h"
#include "desktop/print_view.h"

namespace billing {

inline constexpr std::size_t kMaxPrintDocumentBytes = 2'000'000;
inline constexpr double kMillimetresPerInch = 25.4;
inline constexpr int kDefaultPrintMarginMm = 5;
inline constexpr int kMaxPrintMarginMm = 15;

// The page set-up that a print request's "config" asks for, as plain numbers.
// `copies` and `printerName` come from the request's own checks. Raises the
// JSON library's type error for a setting of the wrong type.
PrintSettings resolvePrintSettings(const Json& config, int copies, std::string printerName);

// Bills and reports printed through the browser's own print engine, one
// document at a time. Every outcome goes to postPrinterResult: an event for a
// request that names a printer, the attention dialog for a failure without
// one. UI thread only; one instance lives as long as the desktop.
class DocumentPrinter {
public:
    // Whether a non-empty printer name is one the desktop has installed.
    using PrinterCheck = std::function<bool(std::string_view name)>;

    DocumentPrinter(Host& host, PrinterCheck isInstalledPrinter);
    ~DocumentPrinter();
    DocumentPrinter(const DocumentPrinter&) = delete;
    DocumentPrinter& operator=(const DocumentPrinter&) = delete;

    // Prints {"printerId", "html", "config"} through a new print view; never
    // raises: refusals and failures are reported.
    void systemPrint(const Json& request) noexcept;

    // The "printDocument" request: {"html"} printed with the print dialog;
    // {"ok": true} whatever the print's own outcome.
    Json printDocument(const Json& request);

    // Set while a document is being prepared or printed.
    bool documentPrintBusy() const noexcept { return busy_; }

    // Drops the print view left from an earlier document, if any. The main
    // window calls it when it is destroyed.
    void closePrintView() noexcept;

private:
    struct Job;

    void onViewCreated(const std::shared_ptr<const Job>& job, std::unique_ptr<PrintView> view);
    void onLoaded(const std::shared_ptr<const Job>& job, bool success);
    void onPrinted(const std::shared_ptr<const Job>& job, PrintOutcome outcome);
    // Ends the current document with a failure: the busy flag is cleared first.
    void fail(const Json& request, std::string_view message) noexcept;
    void report(const Json& request, const Json& result, std::string_view message) noexcept;
    // Runs a print view callback; a standard exception raised in it ends the document.
    template <class Body>
    void guardedCallback(const Json& request, Body&& body) noexcept;

    Host& host_;
    PrinterCheck isInstalledPrinter_;
    bool busy_ = false;
    std::unique_ptr<PrintView> printController_;
    // Closed views wait here until no callback of ours is running: a view
    // closed from inside its own callback (or from a request that arrives
    // while a callback shows the attention dialog) is destroyed only after
    // that callback has returned.
    std::vector<std::unique_ptr<PrintView>> closedViews_;
    int callbackDepth_ = 0;
    // Callbacks of views and creations still pending hold a weak reference:
    // they do nothing once this object is gone.
    std::shared_ptr<DocumentPrinter*> self_;
};

}  // namespace billing
