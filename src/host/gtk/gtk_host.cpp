#include "host/gtk/gtk_host.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "desktop/outbox.h"
#include "host/placement.h"
#include "printers/jobs.h"

extern "C" char** environ;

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

namespace {

// Workers may still post after the window, the loop and even main() are gone,
// so the outbox is never destroyed; shutdown closes it instead.
Outbox& processOutbox() {
    static Outbox* outbox = new Outbox([] {
        g_idle_add(
            [](gpointer) -> gboolean {
                guarded([] {
                    processOutbox().drain([](std::string&& json) { gtkHost().postJsonToPage(std::move(json)); });
                });
                return G_SOURCE_REMOVE;
            },
            nullptr);
    });
    return *outbox;
}

}  // namespace

void GtkHost::postJsonToPage(std::string json) {
    WebKitWebView* view = hostState().mainView;
    if (view == nullptr) return;
    // The text travels as data to our extension, which hands it to the top
    // frame's listeners; it never becomes script source.
    GVariant* text = g_variant_new_take_string(g_strndup(json.data(), json.size()));
    webkit_web_view_send_message_to_page(view, webkit_user_message_new("billing.reply", text), nullptr, nullptr, nullptr);
}

Outbox& GtkHost::outbox() { return processOutbox(); }

void GtkHost::showTaskDialog(std::string_view mainInstruction, std::string_view content) {
    const std::string instruction(mainInstruction);
    const std::string text(content);
    // A repeat of a notice that is still open is dropped: a page failing the
    // same request in a loop must not bury the window under copies.
    static std::set<std::pair<std::string, std::string>> openNotices;
    const auto [notice, fresh] = openNotices.emplace(instruction, text);
    if (!fresh) return;
    struct Forget {
        decltype(notice) entry;
        ~Forget() { openNotices.erase(entry); }
    } forget{notice};

    // Also on stderr: the one trace a support call or a test can read back.
    std::fprintf(stderr, "%s: %s\n", instruction.c_str(), text.c_str());
    std::fflush(stderr);

    GtkWindow* owner = hostState().mainWindow ? GTK_WINDOW(hostState().mainWindow) : nullptr;
    GtkWidget* dialog = gtk_message_dialog_new(owner, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               GTK_MESSAGE_OTHER, GTK_BUTTONS_OK, "%s", instruction.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), kWindowTitle);
    gtk_window_set_position(GTK_WINDOW(dialog), owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), owner == nullptr);
    // Escape and the close button answer like OK: which one was pressed is not read.
    // The dialog goes with its owner, which a close timer or a termination
    // signal can destroy while the dialog runs; our reference keeps it valid.
    g_object_ref(dialog);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    g_object_unref(dialog);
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

void scrubBrowserEnvironment() {
    // What a parent environment could use to open up or redirect the browser
    // and the toolkit. Among those the installed WebKitGTK honours:
    //   WEBKIT_INSPECTOR_SERVER, WEBKIT_INSPECTOR_HTTP_SERVER  remote inspector,
    //       served even with developer extras off;
    //   WEBKIT_INJECTED_BUNDLE_PATH  another injected bundle: ours, and with it
    //       the bridge and the request guard, silently never loads;
    //   WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS, WEBKIT_FORCE_SANDBOX,
    //       WEBKIT_ENABLE_DEBUG_PERMISSIONS_IN_SANDBOX  sandbox switches;
    //   WEBKIT_DEBUG, WEBKIT_GST_*, WEBKIT_USE_PORTAL  logging and media paths;
    //   JSC_*  engine options (JIT, dumps to files, function overrides from a file);
    //   GST_PLUGIN_PATH*, GST_REGISTRY, GST_PLUGIN_SCANNER  code loaded into the
    //       web process for media; GIO_EXTRA_MODULES, GTK_MODULES, GTK3_MODULES,
    //       GTK_PATH  code loaded by the toolkit; GTK_DEBUG=interactive opens
    //       its inspector; GDK_PIXBUF_MODULE*, GCONV_PATH, GBM/LIBVA/VK driver
    //       paths  more code loaded on the way; LD_*  loader hooks of the child
    //       processes; proxies.
    static constexpr const char* prefixes[] = {
        "WEBKIT_", "WEBKIT2_", "JSC_", "GST_", "GIO_", "GTK_MODULES", "GTK3_MODULES", "GTK_PATH", "GTK_EXE_PREFIX",
        "GTK_IM_MODULE_FILE", "GTK_DEBUG", "GDK_DEBUG", "G_DEBUG", "G_MESSAGES_DEBUG", "GSETTINGS_BACKEND",
        "GSETTINGS_SCHEMA_DIR", "LD_PRELOAD", "LD_AUDIT", "LD_LIBRARY_PATH", "LIBGL_DRIVERS_PATH",
        "__EGL_VENDOR_LIBRARY", "GBM_BACKENDS_PATH", "LIBVA_DRIVERS_PATH", "VK_ICD_FILENAMES", "VK_DRIVER_FILES",
        "VK_LAYER_PATH", "VK_ADD_LAYER_PATH", "GDK_PIXBUF_MODULE", "GCONV_PATH", "MALLOC_", "http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy",
        "HTTP_PROXY", "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY", "NO_PROXY",
    };
    std::vector<std::string> names;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        const std::string_view name = variable.substr(0, variable.find('='));
        for (const char* prefix : prefixes) {
            if (name.starts_with(prefix)) {
                names.emplace_back(name);
                break;
            }
        }
    }
    for (const auto& name : names) g_unsetenv(name.c_str());
}

bool acquireInstanceLock() {
    // One instance per logon session: the lock lives in the session's runtime
    // folder and is released by the system when the process ends.
    const std::string folder = g_get_user_runtime_dir();
    g_mkdir_with_parents(folder.c_str(), 0700);
    const std::string path = folder + "/" + kInstanceLockName + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    return true;  // held until the process ends
}

void installProgramIcons() {
    GList* icons = nullptr;
    for (int size : {16, 20, 24, 32, 40, 48, 64, 128, 256}) {
        const std::string path = "/com/quelb/tavrin-billing/icons/icon-" + std::to_string(size) + ".png";
        GdkPixbuf* icon = gdk_pixbuf_new_from_resource(path.c_str(), nullptr);
        if (icon != nullptr) icons = g_list_append(icons, icon);
    }
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
}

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
    state.flushCancel = g_cancellable_new();
    webkit_web_view_evaluate_javascript(state.mainView, kFlushScript, -1, nullptr, nullptr, state.flushCancel,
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
    if (window == nullptr) throw std::runtime_error("App window could not open");
    hostState().mainWindow = window;
    gtk_window_set_title(GTK_WINDOW(window), kWindowTitle);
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
    processOutbox().close();
    releasePrintViews();
    g_clear_object(&state.context);
    if (!state.extensionFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(state.extensionFolder, ignored);
    }
}

}  // namespace billing::gtk
