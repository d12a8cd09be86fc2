#include "host/routes.h"

#include "documents/backup.h"
#include "documents/links.h"
#include "documents/save.h"

namespace billing {

void registerRoutes(Dispatcher& dispatcher, DocumentPrinter& documents, std::function<void()> verifyInstalledFiles) {
    dispatcher.registerHandler("openExternal", handleOpenExternal);
    dispatcher.registerHandler("saveDocument", saveDocument);
    dispatcher.registerHandler("saveSafetyBackup", [verify = std::move(verifyInstalledFiles)](const Json& request, Host&) {
        return saveSafetyBackup(request, verify);
    });
    dispatcher.registerHandler("printDocument",
                               [&documents](const Json& request, Host&) { return documents.printDocument(request); });
}

}  // namespace billing
