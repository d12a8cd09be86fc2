/*
 * Registers the page's request kinds on the dispatcher: links and saves go to free functions,
 * printing goes to the borrowed document printer, and printer requests go to one shared
 * PrinterJobs that the printer handler keeps alive.
 */
#include "host/routes.h"

#include <memory>

#include "documents/backup.h"
#include "documents/links.h"
#include "documents/save.h"

namespace billing {

void registerRoutes(Dispatcher& dispatcher, DocumentPrinter& documents, PrinterPlatform& printers,
                    std::function<void()> verifyInstalledFiles) {
    dispatcher.registerHandler("openExternal", handleOpenExternal);
    dispatcher.registerHandler("saveDocument", saveDocument);
    // The check is moved into the lambda, which passes it to saveSafetyBackup on each backup
    // request.
    dispatcher.registerHandler("saveSafetyBackup", [verify = std::move(verifyInstalledFiles)](const Json& request, Host&) {
        return saveSafetyBackup(request, verify);
    });
    // Captures the document printer by reference, so it must outlive the dispatcher's handlers;
    // the PrinterJobs route below captures it the same way.
    dispatcher.registerHandler("printDocument",
                               [&documents](const Json& request, Host&) { return documents.printDocument(request); });
    // The jobs' record goes with the dispatcher; their workers hold only the
    // platform and the outbox, never the record.
    auto jobs = std::make_shared<PrinterJobs>(
        printers, DocumentPrintRoute{[&documents](const Json& request, Host&) { documents.systemPrint(request); },
                                     [&documents] { return documents.documentPrintBusy(); }});
    // Capturing the shared_ptr by value makes this handler an owner of the jobs' record.
    dispatcher.setPrinterHandler(
        [jobs](const Json& request, Host& host) { jobs->handlePrinterRequest(request, host); });
}

}  // namespace billing
