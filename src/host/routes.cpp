#include "host/routes.h"

#include "documents/links.h"

namespace billing {

void registerRoutes(Dispatcher& dispatcher) { dispatcher.registerHandler("openExternal", handleOpenExternal); }

}  // namespace billing
