// The print view on WebView2: a hidden second controller on the main view's
// environment that holds one document for printing. Scripts and page messages
// are off, and every request it makes is answered "blocked", so it shows
// nothing but the HTML string it was given. The document printer decides;
// this file only translates its calls into the runtime's and back.
#include <windows.h>

#include <functional>
#include <memory>
#include <utility>

#include "content/assets.h"
#include "host/win/callback.h"
#include "host/win/host_win.h"
#include "util/text.h"

namespace billing::win {

namespace {

// One print view's runtime objects. Only the PrintView that the document
// printer holds owns it; the handlers given to the runtime reach it through a
// weak reference, so the view's own handlers never keep it alive (no cycle
// through the runtime), and a completion that comes after close finds nothing.
struct PrintPage {
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> view;
    // Made when the document printer asks what silent printing offers, used by
    // the print that follows.
    ComPtr<ICoreWebView2PrintSettings> settings;
    bool settingsTried = false;
    std::function<void(bool)> loaded;
    std::function<void(PrintOutcome)> finished;

    PrintPage() = default;
    PrintPage(const PrintPage&) = delete;
    PrintPage& operator=(const PrintPage&) = delete;
    // A page dropped on the way to its view still closes its controller.
    ~PrintPage() { release(); }

    // Closes the controller once and lets every reference go; a released
    // page has no view.
    void release() noexcept {
        loaded = nullptr;
        finished = nullptr;
        settings.reset();
        view.reset();
        if (controller) {
            controller->Close();
            controller.reset();
        }
    }
};

using WeakPage = std::weak_ptr<PrintPage>;

PrintOutcome outcomeOf(HRESULT error, COREWEBVIEW2_PRINT_STATUS status) noexcept {
    if (status == COREWEBVIEW2_PRINT_STATUS_PRINTER_UNAVAILABLE) return PrintOutcome::printerUnavailable;
    // An error code with a "succeeded" status is still a failed print.
    if (FAILED(error) || status != COREWEBVIEW2_PRINT_STATUS_SUCCEEDED) return PrintOutcome::failed;
    return PrintOutcome::succeeded;
}

HRESULT blockResourceRequest(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
    if (!args) return E_INVALIDARG;
    return sendResourceResponse(args, blockedAnswer());
}

HRESULT onDocumentLoaded(const WeakPage& weak, ICoreWebView2NavigationCompletedEventArgs* args) {
    const auto page = weak.lock();
    if (!page || !page->loaded) return S_OK;
    BOOL success = FALSE;
    if (!args || FAILED(args->get_IsSuccess(&success))) success = FALSE;
    // A copy: the document printer may close this view from inside the call.
    const std::function<void(bool)> loaded = page->loaded;
    loaded(success != FALSE);
    return S_OK;
}

HRESULT onPrinted(const WeakPage& weak, HRESULT error, COREWEBVIEW2_PRINT_STATUS status) {
    const auto page = weak.lock();
    if (!page || !page->finished) return S_OK;
    // Once: a second completion of the same print finds nothing to call.
    const std::function<void(PrintOutcome)> finished = std::move(page->finished);
    page->finished = nullptr;
    finished(outcomeOf(error, status));
    return S_OK;
}

class WinPrintView final : public PrintView {
public:
    explicit WinPrintView(std::shared_ptr<PrintPage> page) : page_(std::move(page)) {}
    ~WinPrintView() override { close(); }
    WinPrintView(const WinPrintView&) = delete;
    WinPrintView& operator=(const WinPrintView&) = delete;

    bool loadHtml(const std::string& html, std::function<void(bool)> loaded) override {
        PrintPage& page = *page_;
        if (!page.view) return false;
        const std::u16string text = utf8ToWide(html);
        page.loaded = std::move(loaded);
        if (FAILED(page.view->NavigateToString(wide(text)))) {
            page.loaded = nullptr;
            return false;
        }
        return true;
    }

    bool canPrint() override { return static_cast<bool>(printingView()); }

    bool showPrintDialog() override {
        const auto view16 = printingView();
        return view16 && SUCCEEDED(view16->ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND_SYSTEM));
    }

    SilentPrinting silentPrinting() override {
        PrintPage& page = *page_;
        const auto environment6 = hostState().environment.query<ICoreWebView2Environment6>();
        if (!page.view || !environment6) return SilentPrinting::unavailable;
        if (!page.settingsTried) {
            page.settingsTried = true;
            if (FAILED(environment6->CreatePrintSettings(page.settings.put()))) page.settings.reset();
        }
        // Without settings the print that follows says so.
        if (!page.settings) return SilentPrinting::full;
        return page.settings.query<ICoreWebView2PrintSettings2>() ? SilentPrinting::full
                                                                  : SilentPrinting::withoutPrinterChoice;
    }

    PrintSubmission print(const PrintSettings& wanted, std::function<void(PrintOutcome)> finished) override {
        PrintPage& page = *page_;
        const auto view16 = printingView();
        if (!view16) return PrintSubmission::refused;
        if (!page.settingsTried && silentPrinting() == SilentPrinting::unavailable) return PrintSubmission::refused;
        const ComPtr<ICoreWebView2PrintSettings> settings = std::move(page.settings);
        if (!settings) return PrintSubmission::settingsNotCreated;

        settings->put_Orientation(wanted.landscape ? COREWEBVIEW2_PRINT_ORIENTATION_LANDSCAPE
                                                   : COREWEBVIEW2_PRINT_ORIENTATION_PORTRAIT);
        settings->put_ShouldPrintBackgrounds(wanted.printBackgrounds ? TRUE : FALSE);
        settings->put_ShouldPrintHeaderAndFooter(wanted.printHeaderAndFooter ? TRUE : FALSE);
        settings->put_MarginTop(wanted.marginInches);
        settings->put_MarginBottom(wanted.marginInches);
        settings->put_MarginLeft(wanted.marginInches);
        settings->put_MarginRight(wanted.marginInches);
        settings->put_PageWidth(wanted.pageWidthInches);
        settings->put_PageHeight(wanted.pageHeightInches);
        if (const auto settings2 = settings.query<ICoreWebView2PrintSettings2>()) {
            // An empty name is the default printer.
            const std::u16string printer = utf8ToWide(wanted.printerName);
            settings2->put_PrinterName(wide(printer));
            settings2->put_Copies(wanted.copies);
            settings2->put_ColorMode(wanted.colour ? COREWEBVIEW2_PRINT_COLOR_MODE_COLOR
                                                   : COREWEBVIEW2_PRINT_COLOR_MODE_GRAYSCALE);
        }

        page.finished = std::move(finished);
        const WeakPage weak = page_;
        const auto completed = PrintCompleted::create(
            [weak](HRESULT error, COREWEBVIEW2_PRINT_STATUS status) { return onPrinted(weak, error, status); });
        if (FAILED(view16->Print(settings.get(), completed.get()))) {
            page.finished = nullptr;
            return PrintSubmission::refused;
        }
        return PrintSubmission::submitted;
    }

    void close() noexcept override { page_->release(); }

private:
    ComPtr<ICoreWebView2_16> printingView() const {
        if (!page_->view) return {};
        return page_->view.query<ICoreWebView2_16>();
    }

    std::shared_ptr<PrintPage> page_;
};

// Hidden, locked down and listening before it is handed over. False when a
// part of the lock-down was refused: such a view could load from the network.
bool prepareView(const std::shared_ptr<PrintPage>& page) {
    PrintPage& p = *page;
    p.controller->put_IsVisible(FALSE);
    p.controller->get_CoreWebView2(p.view.put());
    if (!p.view) return false;
    ComPtr<ICoreWebView2Settings> settings;
    if (FAILED(p.view->get_Settings(settings.put())) || !settings) return false;
    if (FAILED(settings->put_IsScriptEnabled(FALSE)) || FAILED(settings->put_IsWebMessageEnabled(FALSE))) return false;
    if (FAILED(p.view->AddWebResourceRequestedFilter(L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL))) return false;
    EventRegistrationToken token{};
    if (FAILED(p.view->add_WebResourceRequested(WebResourceRequested::create(blockResourceRequest).get(), &token))) {
        return false;
    }
    const WeakPage weak = page;
    const auto completed = NavigationCompleted::create(
        [weak](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) { return onDocumentLoaded(weak, args); });
    return SUCCEEDED(p.view->add_NavigationCompleted(completed.get(), &token));
}

// `pending` is emptied when it is answered or abandoned.
HRESULT onPrintControllerCreated(PrintViewCreated& pending, HRESULT error, ICoreWebView2Controller* controller) {
    if (!pending || !hostState().mainWindow) {
        // Nobody waits any more (the request was refused, or the window has
        // gone): the new view is closed unseen.
        if (controller) controller->Close();
        pending = nullptr;
        return S_OK;
    }
    const PrintViewCreated created = std::move(pending);
    pending = nullptr;
    if (FAILED(error) || !controller) {
        created(nullptr);
        return S_OK;
    }
    // The document printer waits for exactly one answer, and stays busy
    // until it has it; running out of memory here still gives one.
    std::unique_ptr<PrintView> view;
    try {
        auto page = std::make_shared<PrintPage>();
        page->controller = ComPtr<ICoreWebView2Controller>::share(controller);
        if (prepareView(page)) view = std::make_unique<WinPrintView>(std::move(page));
    } catch (...) {
        view.reset();
    }
    created(std::move(view));
    return S_OK;
}

}  // namespace

bool WinHost::createPrintView(PrintViewCreated created) {
    HostState& state = hostState();
    // While the window closes a view may still be made; it is closed with the window.
    if (!state.environment || !state.mainWindow) return false;
    auto pending = std::make_shared<PrintViewCreated>(std::move(created));
    const auto completed = ControllerCompleted::create([pending](HRESULT error, ICoreWebView2Controller* controller) {
        return onPrintControllerCreated(*pending, error, controller);
    });
    if (FAILED(state.environment->CreateCoreWebView2Controller(state.mainWindow, completed.get()))) {
        // Refused at once: the caller reports it, and a late completion finds nothing to answer.
        *pending = nullptr;
        return false;
    }
    return true;
}

}  // namespace billing::win
