#pragma once
#include "bridge/dispatcher.h"

namespace billing {

// The page's request kinds and their handlers, the same on every desktop.
void registerRoutes(Dispatcher& dispatcher);

}  // namespace billing
