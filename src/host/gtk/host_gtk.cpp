// The seam's GTK body and the process-wide objects behind it.
#include "host/gtk/host_gtk.h"

#include "printers/jobs.h"

namespace billing::gtk {

HostState& hostState() {
    static HostState state;
    return state;
}

GtkHost& gtkHost() {
    static GtkHost instance;
    return instance;
}

Dispatcher& dispatcher() {
    static Dispatcher instance(gtkHost());
    return instance;
}

DocumentPrinter& documentPrinter() {
    // Never destroyed: its views belong to the toolkit, which is gone by the
    // time static objects die; shutdown closes the view instead. The printer
    // list holds the print server's queues; GTK's own file printer is the
    // one more printer that a document may go to.
    static DocumentPrinter* instance = new DocumentPrinter(gtkHost(), [](std::string_view name) {
        return isFilePrinter(name) || isInstalledWindowsPrinter(systemPrinterPlatform(), name);
    });
    return *instance;
}

bool GtkHost::openWithDefaultHandler(std::string_view uri) {
    const std::string address(uri);
    GdkAppLaunchContext* launch = gdk_display_get_app_launch_context(gdk_display_get_default());
    GError* error = nullptr;
    const gboolean launched = g_app_info_launch_default_for_uri(address.c_str(), G_APP_LAUNCH_CONTEXT(launch), &error);
    if (error != nullptr) g_error_free(error);
    g_object_unref(launch);
    return launched == TRUE;
}

}  // namespace billing::gtk
