// The stand-in's print views: every controller after the main one is a print
// view with switches of its own, its document "loads" from NavigateToString,
// and ShowPrintUI / Print log what they were given, every print setting as
// the exact number the host put.
#include <utility>

#include "objects.h"

namespace fake {

namespace {

// Counts the print views asked for so far. nextPrintView returns the count before adding one, so
// the first print view gets ordinal 0, and currentPrintView reads -1 until one is asked for.
int printViewsRequested = 0;

// Each put is recorded twice: by name in `values`, where a repeated put keeps only the last value,
// and by name in `order`, which keeps every put in sequence. View::Print logs both. Whether it
// answers for the version 2 identifier is fixed when it is built.
class PrintSettingsObject final : public Object<StubICoreWebView2PrintSettings2<>> {
public:
    explicit PrintSettingsObject(bool offersVersion2) : Object("printSettings"), version2_(offersVersion2) {}

    // The enum is logged as its underlying integer, which is the exact number the host passed.
    HRESULT STDMETHODCALLTYPE put_Orientation(COREWEBVIEW2_PRINT_ORIENTATION v) override {
        return put("orientation", static_cast<int>(v));
    }
    HRESULT STDMETHODCALLTYPE put_PageWidth(double v) override { return put("pageWidth", v); }
    HRESULT STDMETHODCALLTYPE put_PageHeight(double v) override { return put("pageHeight", v); }
    HRESULT STDMETHODCALLTYPE put_MarginTop(double v) override { return put("marginTop", v); }
    HRESULT STDMETHODCALLTYPE put_MarginBottom(double v) override { return put("marginBottom", v); }
    HRESULT STDMETHODCALLTYPE put_MarginLeft(double v) override { return put("marginLeft", v); }
    HRESULT STDMETHODCALLTYPE put_MarginRight(double v) override { return put("marginRight", v); }
    // Any nonzero BOOL is logged as JSON true.
    HRESULT STDMETHODCALLTYPE put_ShouldPrintBackgrounds(BOOL v) override { return put("backgrounds", v != FALSE); }
    HRESULT STDMETHODCALLTYPE put_ShouldPrintHeaderAndFooter(BOOL v) override {
        return put("headerAndFooter", v != FALSE);
    }
    HRESULT STDMETHODCALLTYPE put_Copies(INT32 v) override { return put("copies", v); }
    HRESULT STDMETHODCALLTYPE put_ColorMode(COREWEBVIEW2_PRINT_COLOR_MODE v) override {
        return put("colorMode", static_cast<int>(v));
    }
    // A null printer name is logged as JSON null, not as an empty string, so the two cases stay
    // apart in the log.
    HRESULT STDMETHODCALLTYPE put_PrinterName(LPCWSTR v) override {
        return put("printerName", v ? Json(utf8(v)) : Json(nullptr));
    }

    // Every value put, and the order of the puts.
    Json values = Json::object();
    Json order = Json::array();

protected:
    bool offers(REFIID iid) override {
        return is<ICoreWebView2PrintSettings>(iid) || (version2_ && is<ICoreWebView2PrintSettings2>(iid));
    }

private:
    // A repeated put overwrites its entry in `values` but is appended to `order` again, so `order`
    // can list one name twice.
    HRESULT put(const char* name, Json value) {
        values[name] = std::move(value);
        order.push_back(name);
        return S_OK;
    }
    const bool version2_;
};

// One instance is handed to every NavigationCompleted handler of a single raise. It answers only
// IsSuccess, with the outcome that the print view's switches chose.
class NavigationCompletedArgs final : public Object<StubICoreWebView2NavigationCompletedEventArgs<>> {
public:
    explicit NavigationCompletedArgs(bool success) : Object("navigationCompletedArgs"), success_(success) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* out) override {
        if (!out) return E_POINTER;
        *out = success_ ? TRUE : FALSE;
        return S_OK;
    }

protected:
    bool offers(REFIID iid) override { return is<ICoreWebView2NavigationCompletedEventArgs>(iid); }

private:
    const bool success_;
};

}  // namespace

// Builds the switches in three layers, each later layer overriding earlier ones key by key: the
// top-level defaults, then the object "printView", then entry `ordinal` of "printViews". Example:
// {"printStatus":2,"printView":{"failPrint":true},"printViews":[{},{"failPrint":false}]} gives
// ordinal 0 printStatus 2 with failPrint true, and ordinal 1 failPrint false. A negative or
// out-of-range ordinal skips the last layer.
Json printBehaviour(int ordinal) {
    const Json& c = config();
    Json b{{"noWebView16", flag("noWebView16")},
           {"noEnvironment6", flag("noEnvironment6")},
           {"noPrintSettings2", flag("noPrintSettings2")},
           {"printStatus", c.is_object() ? c.value("printStatus", 0) : 0},
           {"printHResult", c.is_object() ? c.value("printHResult", 0LL) : 0LL}};
    if (c.is_object() && c.contains("printView") && c["printView"].is_object()) b.update(c["printView"]);
    if (c.is_object() && c.contains("printViews") && c["printViews"].is_array() && ordinal >= 0 &&
        static_cast<std::size_t>(ordinal) < c["printViews"].size()) {
        b.update(c["printViews"][static_cast<std::size_t>(ordinal)]);
    }
    return b;
}

// Names the print view asked for most recently, not the one whose call is running.
int currentPrintView() { return printViewsRequested - 1; }
int nextPrintView() { return printViewsRequested++; }

// ---- environment --------------------------------------------------------------

bool Environment::offers(REFIID iid) {
    // Asked while a document prints: the switches of the print view under way.
    const bool no6 = printBehaviour(currentPrintView()).value("noEnvironment6", false);
    // Before any print view exists, the ordinal is -1, so only the top-level switches and
    // "printView" decide here.
    return is<ICoreWebView2Environment>(iid) || (!no6 && is<ICoreWebView2Environment6>(iid));
}

// refuseController fails at once with E_ACCESSDENIED, and the handler is never called. Otherwise
// the call returns S_OK and the handler runs later from the message loop. It gets an error and no
// controller under failController, or a new Controller otherwise.
HRESULT Environment::createPrintController(int printView,
                                           ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    const Json behaviour = printBehaviour(printView);
    if (behaviour.value("refuseController", false)) return E_ACCESSDENIED;
    // Held adds our own reference, and the lambda's copy adds another, so the handler outlives
    // this call even if the host releases it on return.
    Held<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> held(handler);
    const bool fail = behaviour.value("failController", false);
    post([held, printView, fail] {
        if (fail) {
            const HRESULT result = held->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_STATE), nullptr);
            log({{"do", "controllerCompleted"}, {"printView", printView}, {"failed", true}, {"result", result}});
            return;
        }
        // The Controller starts with one reference. The Release after Invoke drops it, so the
        // controller lives on only if the handler kept a reference of its own.
        auto* controller = new Controller(printView);
        const HRESULT result = held->Invoke(S_OK, controller);
        controller->Release();
        log({{"do", "controllerCompleted"}, {"printView", printView}, {"failed", false}, {"result", result}});
    });
    return S_OK;
}

// Print settings belong to no view when they are made, so the switches come from the print view
// asked for last.
HRESULT Environment::CreatePrintSettings(ICoreWebView2PrintSettings** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    const Json behaviour = printBehaviour(currentPrintView());
    log({{"do", "createPrintSettings"}, {"printView", currentPrintView()}});
    if (behaviour.value("failCreatePrintSettings", false)) return E_FAIL;
    *out = new PrintSettingsObject(!behaviour.value("noPrintSettings2", false));
    return S_OK;
}

// ---- the print view -----------------------------------------------------------

HRESULT View::NavigateToString(LPCWSTR html) {
    const std::string text = utf8(html);
    const Json behaviour = printBehaviour(printView_);
    // `length` counts UTF-8 bytes, not wide characters.
    Json entry{{"do", "navigateToString"}, {"printView", printView_}, {"length", text.size()}};
    // Short documents are logged whole; long ones by their length and ends.
    if (text.size() <= 4096) {
        entry["html"] = text;
    } else {
        // Example: a 5000-byte document logs bytes 0 to 63 as `head` and bytes 4936 to 4999 as
        // `tail`. A cut may fall inside a multi-byte character, and log's dump replaces such bytes
        // instead of throwing.
        entry["head"] = text.substr(0, 64);
        entry["tail"] = text.substr(text.size() - 64);
    }
    log(std::move(entry));
    // The document is logged before this check, so a refused load still records what the host
    // sent.
    if (behaviour.value("failNavigateToString", false)) return E_FAIL;
    const bool success = behaviour.value("navigationSucceeds", true);
    const int completions = behaviour.value("completeTwice", false) ? 2 : 1;
    // This reference keeps the view alive until the delayed load has run, even if the host
    // releases the view in the meantime. The lambda's last step releases it.
    AddRef();
    // A loadDelayMs of 0 still goes through a timer, so no completion is ever raised inside
    // NavigateToString itself.
    after(behaviour.value("loadDelayMs", 0u), [this, behaviour, success, completions] {
        // What a document asks for besides itself: the view must refuse all of it.
        for (const auto& uri : behaviour.value("requests", Json::array({"https://fonts.example.com/bill.css"}))) {
            // Each URI in "requests" is raised as a GET resource request before the navigation
            // completes. A single built-in request is used when the switch is absent.
            raiseResourceRequest(wide(uri.get<std::string>()), L"GET");
        }
        // Under completeTwice, the same outcome is raised twice in a row.
        for (int i = 0; i < completions; ++i) raiseNavigationCompleted(success);
        Release();
    });
    return S_OK;
}

void View::raiseNavigationCompleted(bool success) {
    // A handler that keeps the args must AddRef them. Our first reference is dropped after the
    // raise.
    auto* args = new NavigationCompletedArgs(success);
    HRESULT result = S_OK;
    // A copy: a handler may close the view, which lets go of the list.
    const auto handlers = navigationCompleted_;
    // `result` keeps only the last handler's return value. With no handlers it stays S_OK, and
    // `handlers` logs 0.
    for (const auto& handler : handlers) result = handler->Invoke(this, args);
    log({{"do", "navigationCompleted"}, {"printView", printView_}, {"success", success}, {"result", result},
         {"handlers", handlers.size()}});
    args->Release();
}

HRESULT View::ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND kind) {
    log({{"do", "showPrintUI"}, {"printView", printView_}, {"kind", static_cast<int>(kind)}});
    return printBehaviour(printView_).value("failShowPrintUI", false) ? E_FAIL : S_OK;
}

HRESULT View::Print(ICoreWebView2PrintSettings* settings, ICoreWebView2PrintCompletedHandler* handler) {
    const Json behaviour = printBehaviour(printView_);
    Json entry{{"do", "print"}, {"printView", printView_}};
    // The settings are logged before any check, so a refused Print still records them. Null
    // settings are logged as null.
    if (settings) {
        const auto* ours = static_cast<PrintSettingsObject*>(settings);
        entry["settings"] = ours->values;
        entry["order"] = ours->order;
    } else {
        entry["settings"] = nullptr;
    }
    log(std::move(entry));
    // A null handler is refused with E_INVALIDARG before failPrint is looked at. Neither refusal
    // invokes anything.
    if (!handler) return E_INVALIDARG;
    if (behaviour.value("failPrint", false)) return E_FAIL;
    // Runs only for an accepted Print and logs the handler's QueryInterface answers.
    checkHandler("PrintCompleted", handler);
    if (behaviour.value("printNever", false)) {
        // Under printNever, the handler is held but never invoked. dropPrintHandlers later logs
        // how many references it still has and releases it.
        printsPending_.emplace_back(handler);
        return S_OK;
    }
    Held<ICoreWebView2PrintCompletedHandler> held(handler);
    // Both values default to 0 when unset: S_OK, and a status of 0.
    const auto error = static_cast<HRESULT>(behaviour.value("printHResult", 0LL));
    const auto status = static_cast<COREWEBVIEW2_PRINT_STATUS>(behaviour.value("printStatus", 0));
    // Copied into a local so the lambda doesn't capture `this`, and the completion can run after
    // the view is gone.
    const int printView = printView_;
    post([held, error, status, printView] {
        const HRESULT result = held->Invoke(error, status);
        log({{"do", "printCompleted"}, {"printView", printView}, {"result", result}});
    });
    return S_OK;
}

void View::dropPrintHandlers() {
    // Each count includes our own reference: 1 means the host kept none.
    Json counts = Json::array();
    // AddRef followed by Release returns the count the handler had before, leaving it unchanged.
    // Example: counts [1,3] means the host kept no reference to the first handler and two to the
    // second.
    auto count = [&counts](IUnknown* handler) {
        handler->AddRef();
        counts.push_back(handler->Release());
    };
    for (const auto& h : navigationCompleted_) count(h.get());
    for (const auto& h : resource_) count(h.get());
    for (const auto& h : printsPending_) count(h.get());
    log({{"do", "printHandlersDropped"}, {"printView", printView_}, {"counts", counts},
         {"pendingPrints", printsPending_.size()}});
    // Clearing releases our reference on each handler, so handlers the host no longer holds are
    // destroyed here.
    navigationCompleted_.clear();
    resource_.clear();
    printsPending_.clear();
}

}  // namespace fake
