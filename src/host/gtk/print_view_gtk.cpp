// The print view on WebKitGTK: a hidden second view from the main view's web context.
#include "host/gtk/gtk_host.h"

namespace billing::gtk {

// Not built yet: document printing reports "Print preview could not start."
bool GtkHost::createPrintView(PrintViewCreated) { return false; }

}  // namespace billing::gtk
