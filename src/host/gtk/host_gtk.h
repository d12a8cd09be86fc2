#pragma once
// The Linux desktop: its window and browser objects, the seam's GTK body, and
// the pieces main() puts together in order.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/dispatcher.h"
#include "content/bundle.h"
#include "desktop/host.h"
#include "documents/print.h"

namespace billing::gtk {

// The one record of the window and browser objects; touched on the UI thread only.
struct HostState {
    GtkWidget* mainWindow = nullptr;
    WebKitWebContext* context = nullptr;
    WebKitWebView* mainView = nullptr;
    bool closing = false;
    guint closeTimer = 0;
    GCancellable* flushCancel = nullptr;  // the pending flush script, cancelled at teardown
    AppContent content;                   // written once before the browser exists
    std::filesystem::path extensionFolder;
    std::filesystem::path contentFilterFolder;  // compiled content filters, in the browser profile
};

HostState& hostState();

// The desktop services that portable code reaches through the seam.
class GtkHost final : public Host {
public:
    void postJsonToPage(std::string json) override;  // bridge_gtk.cpp
    Outbox& outbox() override;                        // bridge_gtk.cpp
    void showTaskDialog(std::string_view mainInstruction, std::string_view content) override;  // dialogs_gtk.cpp
    bool openWithDefaultHandler(std::string_view uri) override;
    std::optional<std::filesystem::path> askSavePath(std::string_view suggestedName) override;  // dialogs_gtk.cpp
    bool createPrintView(PrintViewCreated created) override;  // print_view_gtk.cpp
};

// The process's one desktop; named apart from the `Host& host` parameters it is passed as.
GtkHost& gtkHost();
Dispatcher& dispatcher();
DocumentPrinter& documentPrinter();

inline constexpr const char* kExtensionFileName = "libbilling-web-extension.so";

// Start-up pieces, in the order main() uses them.

// Application (app_gtk.cpp): environment, instance lock, icons, the staged
// extension and the sandbox check.
void scrubBrowserEnvironment();
void installProgramIcons();
bool acquireInstanceLock();  // false: another instance holds it
void stageWebExtension(const std::filesystem::path& programFolder);
void startSandboxProbe();     // early, so the probe runs while the rest starts
void requireBrowserSandbox();  // waits for the probe's answer

// Window (window_gtk.cpp): the main window, its two-stage close, teardown.
void createMainWindow();
void requestClose();
void shutdownHost();

// View (view_gtk.cpp): the browser, its settings and what it may do.
void createBrowser(const std::filesystem::path& profileFolder);
// The settings of every view: locked down, script on for the app's own view only.
WebKitSettings* newViewSettings(bool scripts);
// The address a navigation or new-window action is for ("" when it has none).
const char* actionUri(WebKitNavigationAction* action);
// A request for a new window, never granted: an address known at once is
// handed to the link rules. False when the address is still to come.
bool handOutNewWindow(std::string_view uri) noexcept;

// New windows (popup_gtk.cpp): refuses every new window of `view`, handing
// addresses to the link rules.
void guardNewWindows(WebKitWebView* view);

// Scheme (scheme_gtk.cpp): the app scheme and the content filter.
void registerAppScheme(WebKitWebContext* context);
// The origin part of the app's address ("billing://app/"): everything the
// page may request lives below it, and its own blob: addresses carry it too.
std::string appOrigin();
// Puts the content filter on the main view, then loads the start page.
void loadContentFilterThenStart(const std::filesystem::path& profileFolder);

// Bridge (bridge_gtk.cpp): the extension's start data and the page's messages.
void connectBridge(WebKitWebContext* context);
void connectBridge(WebKitWebView* view);

// Print views (print_view_gtk.cpp). A print view's requests get nothing from
// the app scheme; open print dialogs are cancelled when the window goes, and
// the views' widgets are destroyed before the browser's context.
bool isPrintView(WebKitWebView* view) noexcept;
// GTK's "Print to File", which is no queue of the print server and so in no
// printer list, yet a print view prints to it like to any printer.
bool isFilePrinter(std::string_view name) noexcept;
void cancelPrintDialogs() noexcept;
void releasePrintViews() noexcept;

// Runs `body` and shows any standard exception it raises in the attention
// dialog: the guard every GLib callback of ours ends in.
template <class Body>
void guarded(Body&& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        try {
            showAttention(gtkHost(), e.what());
        } catch (...) {
        }
    } catch (...) {
    }
}

}  // namespace billing::gtk
