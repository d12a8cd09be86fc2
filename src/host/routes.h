#pragma once
#include <functional>

#include "bridge/dispatcher.h"
#include "documents/print.h"

namespace billing {

// The page's request kinds and their handlers, the same on every desktop.
// `documents` is the desktop's document printer; `verifyInstalledFiles` is
// the installed-files check that runs before a safety backup is written.
void registerRoutes(Dispatcher& dispatcher, DocumentPrinter& documents, std::function<void()> verifyInstalledFiles);

}  // namespace billing
