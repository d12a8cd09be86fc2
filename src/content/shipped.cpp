/*
 * Binds the production folder, file table and key to the parameterised check and bundle load.
 */
#include "content/bundle.h"
#include "content/integrity.h"
#include "util/files.h"

namespace billing {

void verifyAppFiles() { verifyAppFiles(appFolder(), shippedAppFiles()); }

AppContent openAppBundle() { return openAppBundle(appFolder(), shippedAppFiles(), shippedBundleKey()); }

}  // namespace billing
