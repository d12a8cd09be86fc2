// The print view on WebKitGTK: a hidden second view on the main view's web
// context that holds one document for printing. Scripts are off, the page has
// no bridge and no handler hears its messages, and nothing loads but the
// document itself: a content filter blocks every request, the extension
// cancels what filters miss, and the app scheme answers none of its requests.
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "host/gtk/host_gtk.h"
#include "host/gtk/print_queue.h"

namespace billing::gtk {
namespace {

// The view's own layout only; the printed page comes from the page setup.
constexpr int kViewWidth = 794;
constexpr int kViewHeight = 1123;
constexpr const char* kPrintViewMark = "billing-print-view";
constexpr const char* kFilterIdentifier = "print-view-nothing";
constexpr const char* kFilterRules = R"([{"trigger":{"url-filter":".*"},"action":{"type":"block"}}])";

// ---- one print view's GTK objects -------------------------------------------------

// Shared by the PrintView that the document printer holds, a print dialog
// waiting or running, and a print being rendered: a print the user started
// from the dialog goes on after the document printer has moved on. The
// widgets go when the last holder lets go, always from an idle callback,
// never inside one of their own signal handlers.
struct PrintPage : std::enable_shared_from_this<PrintPage> {
    GtkWidget* window = nullptr;  // offscreen: never on the screen
    WebKitWebView* view = nullptr;
    WebKitPrintOperation* operation = nullptr;  // the print under way, from the dialog or silent
    std::shared_ptr<PrintPage> selfWhilePrinting;
    bool closed = false;  // nothing reaches the document printer any more
    bool loading = false;
    bool navigated = false;
    bool loadFailed = false;
    bool silentPrint = false;  // the operation's outcome goes to `finished`
    PrintOutcome outcome = PrintOutcome::succeeded;
    std::function<void(bool)> loaded;
    std::function<void(PrintOutcome)> finished;

    PrintPage() = default;
    PrintPage(const PrintPage&) = delete;
    PrintPage& operator=(const PrintPage&) = delete;
    ~PrintPage();
};

std::vector<std::shared_ptr<PrintPage>>& pendingReleases() {
    static auto* pages = new std::vector<std::shared_ptr<PrintPage>>;
    return *pages;
}
guint releaseSource = 0;

void releaseNow() noexcept {
    if (releaseSource != 0) {
        g_source_remove(releaseSource);
        releaseSource = 0;
    }
    // Destructors run with the list already empty.
    std::vector<std::shared_ptr<PrintPage>> pages;
    pages.swap(pendingReleases());
}

gboolean onReleaseIdle(gpointer) noexcept {
    releaseSource = 0;
    releaseNow();
    return G_SOURCE_REMOVE;
}

// Drops one hold on a page outside the signal handler that is running now.
void releaseLater(std::shared_ptr<PrintPage>&& page) noexcept {
    if (!page) return;
    try {
        pendingReleases().push_back(std::move(page));
    } catch (...) {
        // Out of memory: kept for the process rather than destroyed under a handler.
        static_cast<void>(new (std::nothrow) std::shared_ptr<PrintPage>(std::move(page)));
    }
    if (releaseSource == 0) releaseSource = g_idle_add(onReleaseIdle, nullptr);
}

// A page held by a GLib source or closure until that lets it go.
using PageHold = std::shared_ptr<PrintPage>;
void dropPageHold(gpointer data) noexcept {
    auto* hold = static_cast<PageHold*>(data);
    releaseLater(std::move(*hold));
    delete hold;
}

void endOperation(PrintPage& page) noexcept {
    if (page.operation == nullptr) return;
    g_signal_handlers_disconnect_by_data(page.operation, &page);
    g_object_unref(page.operation);
    page.operation = nullptr;
    releaseLater(std::move(page.selfWhilePrinting));
}

PrintPage::~PrintPage() {
    if (operation != nullptr) {
        g_signal_handlers_disconnect_by_data(operation, this);
        g_object_unref(operation);
    }
    if (view != nullptr) g_signal_handlers_disconnect_by_data(view, this);
    if (window != nullptr) gtk_widget_destroy(window);
}

// Hands the outcome of a silent print to the document printer once.
void deliverOutcome(PrintPage& page, PrintOutcome outcome) noexcept {
    if (page.closed || !page.silentPrint) return;
    page.silentPrint = false;
    PageHold hold = page.shared_from_this();
    std::function<void(PrintOutcome)> finished = std::move(page.finished);
    page.finished = nullptr;
    try {
        if (finished) finished(outcome);
    } catch (...) {
        // The document printer catches inside its callbacks.
    }
    releaseLater(std::move(hold));
}

void deliverLoaded(PrintPage& page, bool success) noexcept {
    if (page.closed || !page.loaded) return;
    PageHold hold = page.shared_from_this();
    try {
        // A copy: the call may close the view, which drops the original.
        const std::function<void(bool)> loaded = page.loaded;
        loaded(success);
    } catch (...) {
        // The document printer catches inside its callbacks.
    }
    releaseLater(std::move(hold));
}

// ---- signals ------------------------------------------------------------------------

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept {
    auto* page = static_cast<PrintPage*>(data);
    if (event != WEBKIT_LOAD_FINISHED || !page->loading) return;
    page->loading = false;
    const bool success = !page->loadFailed;
    page->loadFailed = false;
    deliverLoaded(*page, success);
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) noexcept {
    static_cast<PrintPage*>(data)->loadFailed = true;
    return TRUE;  // no error page: "finished" follows and reports the failure
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) noexcept {
    auto* page = static_cast<PrintPage*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !page->navigated) {
        // The document itself; a refresh or a link in it goes nowhere.
        page->navigated = true;
        webkit_policy_decision_use(decision);
    } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE &&
               webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept { return nullptr; }

gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) noexcept {
    webkit_permission_request_deny(request);
    return TRUE;
}

void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) noexcept {
    // The load would never finish and the document would stay busy for good.
    auto* page = static_cast<PrintPage*>(data);
    if (!page->loading) return;
    page->loading = false;
    deliverLoaded(*page, false);
}

void onPrintFailed(WebKitPrintOperation*, GError* error, gpointer data) noexcept {
    // "finished" follows; the failure is remembered until then.
    const bool notFound = error != nullptr && g_error_matches(error, WEBKIT_PRINT_ERROR, WEBKIT_PRINT_ERROR_PRINTER_NOT_FOUND);
    static_cast<PrintPage*>(data)->outcome = notFound ? PrintOutcome::printerUnavailable : PrintOutcome::failed;
}

void onPrintFinished(WebKitPrintOperation*, gpointer data) noexcept {
    auto* page = static_cast<PrintPage*>(data);
    PageHold hold = page->shared_from_this();
    const PrintOutcome outcome = page->outcome;
    endOperation(*page);
    deliverOutcome(*page, outcome);
    releaseLater(std::move(hold));
}

template <class Handler>
void connectToPage(gpointer instance, const char* signal, Handler handler, PrintPage& page) {
    // Disconnected by data when the page goes, so a signal never reaches a freed page.
    g_signal_connect_data(instance, signal, G_CALLBACK(handler), &page, nullptr, GConnectFlags(0));
}

WebKitPrintOperation* startOperation(PrintPage& page) {
    WebKitPrintOperation* operation = webkit_print_operation_new(page.view);
    connectToPage(operation, "failed", onPrintFailed, page);
    connectToPage(operation, "finished", onPrintFinished, page);
    page.operation = operation;
    page.outcome = PrintOutcome::succeeded;
    page.selfWhilePrinting = page.shared_from_this();
    return operation;
}

// The print dialog blocks in a loop of its own until the user closes it, so
// it runs from an idle callback, after the document printer has reported
// the dialog open and taken its busy flag down.
gboolean runPrintDialog(gpointer data) noexcept {
    PrintPage& page = **static_cast<PageHold*>(data);
    GtkWidget* owner = hostState().mainWindow;
    if (page.closed || page.operation != nullptr || owner == nullptr) return G_SOURCE_REMOVE;
    WebKitPrintOperation* operation = startOperation(page);
    g_object_ref(operation);
    const WebKitPrintOperationResponse response = webkit_print_operation_run_dialog(operation, GTK_WINDOW(owner));
    // After "Print" the page stays until its print has finished.
    if (response != WEBKIT_PRINT_OPERATION_RESPONSE_PRINT && page.operation == operation) endOperation(page);
    g_object_unref(operation);
    return G_SOURCE_REMOVE;
}

gboolean onOutcomeIdle(gpointer data) noexcept {
    auto* pending = static_cast<std::pair<PageHold, PrintOutcome>*>(data);
    deliverOutcome(*pending->first, pending->second);
    return G_SOURCE_REMOVE;
}

void dropPendingOutcome(gpointer data) noexcept {
    auto* pending = static_cast<std::pair<PageHold, PrintOutcome>*>(data);
    releaseLater(std::move(pending->first));
    delete pending;
}

// WebKitGTK prints empty pages for a landscape page setup, whatever the
// paper, so a landscape page is a portrait one with its sides swapped.
GtkPaperSize* billPaper(const PrintSettings& settings) {
    const double width = settings.landscape ? settings.pageHeightMm : settings.pageWidthMm;
    const double height = settings.landscape ? settings.pageWidthMm : settings.pageHeightMm;
    const std::string name = "billing-" + std::to_string(static_cast<int>(width)) + "x" +
                             std::to_string(static_cast<int>(height)) + "mm";
    return gtk_paper_size_new_custom(name.c_str(), name.c_str(), width, height, GTK_UNIT_MM);
}

// ---- the view ---------------------------------------------------------------------------

class GtkPrintView final : public PrintView {
public:
    explicit GtkPrintView(WebKitUserContentFilter* filter) : page_(std::make_shared<PrintPage>()) {
        WebKitSettings* settings = webkit_settings_new();
        g_object_set(settings, "enable-javascript", FALSE, "enable-javascript-markup", FALSE,
                     "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
                     "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
                     "enable-write-console-messages-to-stdout", FALSE, "print-backgrounds", TRUE, nullptr);
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        webkit_user_content_manager_add_filter(content, filter);
        GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", hostState().context, "settings",
                                                  settings, "user-content-manager", content, nullptr));
        g_object_unref(settings);
        g_object_unref(content);
        g_object_set_data(G_OBJECT(view), kPrintViewMark, GINT_TO_POINTER(1));
        PrintPage& page = *page_;
        page.view = WEBKIT_WEB_VIEW(view);
        page.window = gtk_offscreen_window_new();
        gtk_window_set_default_size(GTK_WINDOW(page.window), kViewWidth, kViewHeight);
        gtk_container_add(GTK_CONTAINER(page.window), view);
        connectToPage(view, "load-changed", onLoadChanged, page);
        connectToPage(view, "load-failed", onLoadFailed, page);
        connectToPage(view, "decide-policy", onDecidePolicy, page);
        connectToPage(view, "create", onCreate, page);
        connectToPage(view, "permission-request", onPermissionRequest, page);
        connectToPage(view, "web-process-terminated", onWebProcessTerminated, page);
        gtk_widget_show_all(page.window);
    }

    ~GtkPrintView() override {
        close();
        releaseLater(std::move(page_));
    }

    GtkPrintView(const GtkPrintView&) = delete;
    GtkPrintView& operator=(const GtkPrintView&) = delete;

    bool loadHtml(const std::string& html, std::function<void(bool)> loaded) override {
        PrintPage& page = *page_;
        if (page.closed || page.navigated) return false;
        page.loaded = std::move(loaded);
        page.loading = true;
        // No base address: relative references resolve to nothing.
        webkit_web_view_load_html(page.view, html.c_str(), nullptr);
        return true;
    }

    bool canPrint() override { return !page_->closed; }

    bool showPrintDialog() override {
        PrintPage& page = *page_;
        if (page.closed || page.operation != nullptr || hostState().mainWindow == nullptr) return false;
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, runPrintDialog, new PageHold(page_), dropPageHold);
        return true;
    }

    SilentPrinting silentPrinting() override { return SilentPrinting::full; }

    PrintSubmission print(const PrintSettings& settings, std::function<void(PrintOutcome)> finished) override {
        PrintPage& page = *page_;
        if (page.closed || page.operation != nullptr) return PrintSubmission::refused;
        const PrintQueueCheck queue = checkPrintQueue(settings.printerName);
        page.finished = std::move(finished);
        page.silentPrint = true;
        if (queue.state == PrintQueueCheck::State::refusing || queue.state == PrintQueueCheck::State::noDefault) {
            // Reported like the engine's own outcome, after this call has returned.
            g_idle_add_full(G_PRIORITY_DEFAULT, onOutcomeIdle,
                            new std::pair<PageHold, PrintOutcome>(page_, PrintOutcome::printerUnavailable),
                            dropPendingOutcome);
            return PrintSubmission::submitted;
        }

        const std::unique_ptr<GtkPrintSettings, decltype(&g_object_unref)> options(gtk_print_settings_new(),
                                                                                   g_object_unref);
        const std::unique_ptr<GtkPageSetup, decltype(&g_object_unref)> setup(gtk_page_setup_new(), g_object_unref);
        const std::unique_ptr<GtkPaperSize, decltype(&gtk_paper_size_free)> paper(billPaper(settings),
                                                                                  gtk_paper_size_free);
        if (!options || !setup || !paper) {
            page.silentPrint = false;
            page.finished = nullptr;
            return PrintSubmission::settingsNotCreated;
        }
        gtk_print_settings_set_printer(options.get(), queue.printer.c_str());
        gtk_print_settings_set_n_copies(options.get(), settings.copies);
        gtk_print_settings_set_paper_size(options.get(), paper.get());
        gtk_print_settings_set_use_color(options.get(), settings.colour ? TRUE : FALSE);
        // The queue only sees the colour choice through this key.
        gtk_print_settings_set(options.get(), "cups-print-color-mode", settings.colour ? "color" : "monochrome");
        gtk_page_setup_set_paper_size(setup.get(), paper.get());
        gtk_page_setup_set_top_margin(setup.get(), settings.marginMm, GTK_UNIT_MM);
        gtk_page_setup_set_bottom_margin(setup.get(), settings.marginMm, GTK_UNIT_MM);
        gtk_page_setup_set_left_margin(setup.get(), settings.marginMm, GTK_UNIT_MM);
        gtk_page_setup_set_right_margin(setup.get(), settings.marginMm, GTK_UNIT_MM);

        WebKitPrintOperation* operation = startOperation(page);
        webkit_print_operation_set_print_settings(operation, options.get());
        webkit_print_operation_set_page_setup(operation, setup.get());
        webkit_print_operation_print(operation);
        return PrintSubmission::submitted;
    }

    void close() noexcept override {
        PrintPage& page = *page_;
        page.closed = true;
        page.loaded = nullptr;
        page.finished = nullptr;
    }

private:
    PageHold page_;
};

// ---- the content filter every print view carries, compiled once -------------------------

WebKitUserContentFilter* printFilter = nullptr;  // kept for the process
bool filterCompiling = false;

std::vector<PrintViewCreated>& waitingCreations() {
    static auto* waiting = new std::vector<PrintViewCreated>;
    return *waiting;
}

void finishCreation(PrintViewCreated& created) noexcept {
    std::unique_ptr<PrintView> view;
    try {
        if (printFilter != nullptr && hostState().context != nullptr) view = std::make_unique<GtkPrintView>(printFilter);
    } catch (...) {
        view.reset();
    }
    try {
        created(std::move(view));
    } catch (...) {
        // The document printer catches inside its callbacks.
    }
}

void onPrintFilterSaved(GObject* store, GAsyncResult* result, gpointer) noexcept {
    GError* error = nullptr;
    WebKitUserContentFilter* filter =
        webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
    g_object_unref(store);
    if (error != nullptr) g_error_free(error);
    filterCompiling = false;
    if (filter != nullptr && printFilter == nullptr) {
        printFilter = filter;
    } else if (filter != nullptr) {
        webkit_user_content_filter_unref(filter);
    }
    // Without the filter no view is made: the next document tries again.
    std::vector<PrintViewCreated> waiting;
    waiting.swap(waitingCreations());
    for (auto& created : waiting) finishCreation(created);
}

}  // namespace

bool isFilePrinter(std::string_view name) noexcept {
    // GTK's own printer that writes a file; its name is translated with the rest of GTK.
    return name == g_dgettext("gtk30", "Print to File");
}

bool isPrintView(WebKitWebView* view) noexcept {
    return view != nullptr && g_object_get_data(G_OBJECT(view), kPrintViewMark) != nullptr;
}

bool GtkHost::createPrintView(PrintViewCreated created) {
    const HostState& state = hostState();
    if (state.context == nullptr || state.mainWindow == nullptr) return false;
    if (printFilter != nullptr) {
        finishCreation(created);
        return true;
    }
    waitingCreations().push_back(std::move(created));
    if (!filterCompiling) {
        filterCompiling = true;
        const std::string folder = state.contentFilterFolder.string();
        WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder.c_str());
        GBytes* rules = g_bytes_new_static(kFilterRules, std::char_traits<char>::length(kFilterRules));
        webkit_user_content_filter_store_save(store, kFilterIdentifier, rules, nullptr, onPrintFilterSaved, nullptr);
        g_bytes_unref(rules);
    }
    return true;
}

void cancelPrintDialogs() noexcept {
    // A print dialog runs its own loop; left open, it would keep the program
    // alive after its window has gone. Cancelling lets that loop end normally.
    const GType dialogType = g_type_from_name("GtkPrintUnixDialog");
    if (dialogType == 0) return;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, dialogType)) {
            gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_CANCEL);
        }
    }
    g_list_free(windows);
}

void releasePrintViews() noexcept { releaseNow(); }

}  // namespace billing::gtk
