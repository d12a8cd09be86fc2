// The main window: placement, the two-stage close (the page's flush, then
// the window's end after at most the close limit), and the fixed teardown.
#include <stdexcept>
#include <string>
#include <system_error>

#include "desktop/outbox.h"
#include "host/gtk/host_gtk.h"
#include "host/identity.h"
#include "host/placement.h"

namespace billing::gtk {

namespace {

void destroyMainWindow() {
    if (hostState().mainWindow != nullptr) gtk_widget_destroy(hostState().mainWindow);
}

gboolean onCloseTimer(gpointer) noexcept {
    hostState().closeTimer = 0;
    guarded(destroyMainWindow);
    return G_SOURCE_REMOVE;
}

void onFlushFinished(GObject* view, GAsyncResult* result, gpointer) noexcept {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value != nullptr) g_object_unref(value);
    const bool cancelled = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error != nullptr) g_error_free(error);
    // A cancelled flush means the window is already gone.
    if (!cancelled) guarded(destroyMainWindow);
}

gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer) noexcept {
    guarded(requestClose);
    return TRUE;  // the close sequence destroys the window itself
}

void onMainWindowDestroyed(GtkWidget*, gpointer) noexcept {
    HostState& state = hostState();
    if (state.closeTimer != 0) {
        g_source_remove(state.closeTimer);
        state.closeTimer = 0;
    }
    if (state.flushCancel != nullptr) {
        g_cancellable_cancel(state.flushCancel);
        g_clear_object(&state.flushCancel);
    }
    // The print view and any print dialog on it go with the window.
    documentPrinter().closePrintView();
    cancelPrintDialogs();
    // The view goes before the window's other parts and before the loop ends.
    if (state.mainView != nullptr) {
        GtkWidget* view = GTK_WIDGET(state.mainView);
        state.mainView = nullptr;
        gtk_widget_destroy(view);
    }
    state.mainWindow = nullptr;
    gtk_main_quit();
}

}  // namespace

void requestClose() {
    HostState& state = hostState();
    if (state.closing || state.mainWindow == nullptr) return;
    state.closing = true;
    state.closeTimer = g_timeout_add(kCloseTimeoutMs, onCloseTimer, nullptr);
    if (state.mainView == nullptr) {
        destroyMainWindow();
        return;
    }
    // What the flush returns is of no use here and need not even cross to
    // this process, so the script's value is dropped in the page.
    static const std::string script = std::string(kFlushScript) + ";void 0";
    state.flushCancel = g_cancellable_new();
    webkit_web_view_evaluate_javascript(state.mainView, script.c_str(), -1, nullptr, nullptr, state.flushCancel,
                                        onFlushFinished, nullptr);
}

void createMainWindow() {
    GdkDisplay* display = gdk_display_get_default();
    int pointerX = 0;
    int pointerY = 0;
    if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
        if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) gdk_device_get_position(pointer, nullptr, &pointerX, &pointerY);
    }
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, pointerX, pointerY);
    GdkRectangle area{0, 0, kBaseWindowWidth, kBaseWindowHeight};
    if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
    // GTK works in logical pixels and scales them itself, so the base size is at 96 DPI.
    const Rect placement = initialWindowRect({area.x, area.y, area.width, area.height}, 96);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (window == nullptr) throw std::runtime_error(std::string(kWindowFailedMessage));
    hostState().mainWindow = window;
    gtk_window_set_title(GTK_WINDOW(window), std::string(kWindowTitle).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), placement.width, placement.height);
    gtk_window_move(GTK_WINDOW(window), placement.x, placement.y);
    GdkGeometry limits{};
    limits.min_width = kMinWindowWidth;
    limits.min_height = kMinWindowHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
    g_signal_connect(window, "delete-event", G_CALLBACK(onDeleteEvent), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(onMainWindowDestroyed), nullptr);
    gtk_widget_show(window);
}

void shutdownHost() {
    HostState& state = hostState();
    gtkHost().outbox().close();
    releasePrintViews();
    g_clear_object(&state.context);
    if (!state.extensionFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(state.extensionFolder, ignored);
    }
}

}  // namespace billing::gtk
