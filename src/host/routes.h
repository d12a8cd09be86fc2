#pragma once
#include <functional>

#include "bridge/dispatcher.h"
#include "documents/print.h"
#include "printers/jobs.h"

namespace billing {

// The page's request kinds and their handlers, the same on every desktop.
// `documents` is the desktop's document printer, which also prints the
// receipts for a printer of transport "system"; `printers` is its printer
// platform, which printer workers keep using after their request is
// answered, so it lives as long as the process.
// `verifyInstalledFiles` is the installed-files check that runs before a
// safety backup is written.
void registerRoutes(Dispatcher& dispatcher, DocumentPrinter& documents, PrinterPlatform& printers,
                    std::function<void()> verifyInstalledFiles);

}  // namespace billing
