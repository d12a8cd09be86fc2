/*
 * Implements the objects behind the loader's export: an environment that creates controllers, a
 * controller that wraps a view, the view with its event lists, and the argument objects handed to
 * event handlers. Every call of interest is logged as a JSON entry, and switches read through
 * flag, config and printBehaviour choose failures, delays or missing interfaces. The first
 * controller an environment creates is the main view; later ones are numbered print views whose
 * log entries carry printView. Completions and navigation arrive later through post or after, and
 * each event gets fresh args that every registered handler sees before they are released.
 */
#include "objects.h"

#include <objbase.h>

#include <cstring>

namespace fake {

namespace {

// Returns a CoTaskMemAlloc copy including the terminating zero, or null when allocation fails,
// which every getter here turns into E_OUTOFMEMORY.
LPWSTR copyForHost(const std::wstring& text) {
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (out) std::memcpy(out, text.c_str(), bytes);
    return out;
}

// The request of one resource event, handed out with an added reference by
// ResourceArgs::get_Request.
class Request final : public Object<StubICoreWebView2WebResourceRequest<>> {
public:
    Request(std::wstring uri, std::wstring method) : Object("request"), uri_(std::move(uri)), method_(std::move(method)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return (*out = copyForHost(uri_)) ? S_OK : E_OUTOFMEMORY; }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override {
        return (*out = copyForHost(method_)) ? S_OK : E_OUTOFMEMORY;
    }

protected:
    bool offers(REFIID iid) override { return is<ICoreWebView2WebResourceRequest>(iid); }

private:
    std::wstring uri_, method_;
};

class ResourceArgs final : public Object<StubICoreWebView2WebResourceRequestedEventArgs<>> {
public:
    // The request is created with the args and released in the destructor, along with any response
    // a handler set.
    ResourceArgs(std::wstring uri, std::wstring method) : Object("resourceArgs"), request_(new Request(uri, method)) {}
    ~ResourceArgs() override {
        request_->Release();
        if (response_) response_->Release();
    }
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
        request_->AddRef();
        *out = request_;
        return S_OK;
    }
    // AddRef comes before Release so that setting the same response again cannot free it in
    // between; passing null clears it.
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        if (response) response->AddRef();
        if (response_) response_->Release();
        // The cast relies on the response having been made by
        // Environment::CreateWebResourceResponse.
        response_ = static_cast<Response*>(response);
        return S_OK;
    }
    Response* response() const { return response_; }

protected:
    bool offers(REFIID iid) override { return is<ICoreWebView2WebResourceRequestedEventArgs>(iid); }

private:
    Request* request_;
    Response* response_ = nullptr;
};

class NavigationArgs final : public Object<StubICoreWebView2NavigationStartingEventArgs<>> {
public:
    explicit NavigationArgs(std::wstring uri) : Object("navigationArgs"), uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return (*out = copyForHost(uri_)) ? S_OK : E_OUTOFMEMORY; }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        cancel_ = cancel != FALSE;
        return S_OK;
    }
    // Public so raiseNavigationStarting can read the handlers' decision after they run.
    bool cancel_ = false;

protected:
    bool offers(REFIID iid) override { return is<ICoreWebView2NavigationStartingEventArgs>(iid); }

private:
    std::wstring uri_;
};

class NewWindowArgs final : public Object<StubICoreWebView2NewWindowRequestedEventArgs<>> {
public:
    explicit NewWindowArgs(std::wstring uri) : Object("newWindowArgs"), uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
        uriRead_ = true;
        return (*out = copyForHost(uri_)) ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        handled_ = handled != FALSE;
        // Records whether put_Handled came before any get_Uri, so the log shows the order in which
        // the args were used.
        handledBeforeUri_ = !uriRead_;
        return S_OK;
    }
    bool handled_ = false;
    bool handledBeforeUri_ = false;

protected:
    bool offers(REFIID iid) override { return is<ICoreWebView2NewWindowRequestedEventArgs>(iid); }

private:
    std::wstring uri_;
    bool uriRead_ = false;
};

class MessageArgs final : public Object<StubICoreWebView2WebMessageReceivedEventArgs<>> {
public:
    MessageArgs(std::wstring source, std::wstring json)
        : Object("messageArgs"), source_(std::move(source)), json_(std::move(json)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
        return (*out = copyForHost(source_)) ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
        return (*out = copyForHost(json_)) ? S_OK : E_OUTOFMEMORY;
    }

protected:
    bool offers(REFIID iid) override { return is<ICoreWebView2WebMessageReceivedEventArgs>(iid); }

private:
    std::wstring source_, json_;
};

// Tokens are the list's size after the add, so the first handler in a list gets 1 and the next
// gets 2.
EventRegistrationToken token(std::size_t n) { return EventRegistrationToken{static_cast<__int64>(n)}; }

}  // namespace

// Logs the method's name and returns E_NOTIMPL, so a test can see which unimplemented call was
// reached.
HRESULT notImplemented(const char* method) noexcept {
    log({{"do", "notImplemented"}, {"method", method}});
    return E_NOTIMPL;
}

// ---- view ---------------------------------------------------------------------

HRESULT View::get_Settings(ICoreWebView2Settings** out) {
    *out = new Settings(printView_);
    return S_OK;
}

bool View::offers(REFIID iid) {
    // A negative printView_ marks the main view, which reads noWebView16 from the global flags; a
    // print view reads it from its own printBehaviour entry. When it is set, the view stops
    // offering ICoreWebView2_16.
    const bool no16 = printView_ < 0 ? flag("noWebView16") : printBehaviour(printView_).value("noWebView16", false);
    return is<ICoreWebView2>(iid) || (!no16 && is<ICoreWebView2_16>(iid));
}

HRESULT View::Navigate(LPCWSTR uri) {
    const std::wstring address = uri ? uri : L"";
    log({{"do", "navigate"}, {"uri", utf8(address.c_str())}});
    // Only the first navigation starts the script, and only if no NavigationStarting handler
    // cancels it; later navigations just raise the event.
    const bool first = !navigated_;
    navigated_ = true;
    // The reference taken here keeps the view alive until the posted task runs, and that task
    // releases it at its end.
    AddRef();
    post([this, address, first] {
        const bool allowed = raiseNavigationStarting(address, false);
        if (first && allowed) startScript(*this);
        if (first && !allowed) log({{"do", "scriptNotStarted"}, {"why", "start page cancelled"}});
        Release();
    });
    return S_OK;
}

void View::logRegister(const char* event, std::size_t count) const {
    Json entry{{"do", "register"}, {"event", event}, {"count", count}};
    if (printView_ >= 0) entry["printView"] = printView_;
    log(std::move(entry));
}

// Each add_ method refuses a null handler, checks it, appends it to its list, fills the optional
// token and logs the list's new size.
#define BILLING_FAKE_ADD(method, Handler, list, name)                                              \
    HRESULT View::method(Handler* handler, EventRegistrationToken* out) {                        \
        if (!handler) return E_INVALIDARG;                                                       \
        checkHandler(name, handler);                                                             \
        list.emplace_back(handler);                                                              \
        if (out) *out = token(list.size());                                                      \
        logRegister(name, list.size());                                                          \
        return S_OK;                                                                             \
    }
BILLING_FAKE_ADD(add_NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigationStarting_,
                 "NavigationStarting")
BILLING_FAKE_ADD(add_NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, newWindow_, "NewWindowRequested")
BILLING_FAKE_ADD(add_WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, webMessage_, "WebMessageReceived")
BILLING_FAKE_ADD(add_WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler, resource_,
                 "WebResourceRequested")
BILLING_FAKE_ADD(add_NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, navigationCompleted_,
                 "NavigationCompleted")
#undef BILLING_FAKE_ADD

HRESULT View::AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    Json entry{{"do", "filter"}, {"uri", utf8(uri)}, {"context", static_cast<int>(context)}};
    if (printView_ >= 0) entry["printView"] = printView_;
    log(std::move(entry));
    // Only print views can be told to fail here, through failFilter in their printBehaviour; the
    // call is logged either way.
    if (printView_ >= 0 && printBehaviour(printView_).value("failFilter", false)) return E_FAIL;
    return S_OK;
}

HRESULT View::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
    // Mode fail refuses the call and never keeps the handler without calling it. Any other mode
    // completes with the result null after executeScriptDelayMs.
    const std::string mode = config().is_object() ? config().value("executeScript", "complete") : "complete";
    log({{"do", "executeScript"}, {"script", utf8(script)}, {"mode", mode}});
    if (mode == "fail") return E_FAIL;
    // With no handler the script is logged and accepted, but nothing completes.
    if (!handler) return S_OK;
    checkHandler("ExecuteScriptCompleted", handler);
    if (mode == "never") {
        // Kept in neverCompleted_ and never invoked, so whoever waits for this result keeps
        // waiting.
        neverCompleted_.emplace_back(handler);
        return S_OK;
    }
    const unsigned delay = config().value("executeScriptDelayMs", 0u);
    Held<ICoreWebView2ExecuteScriptCompletedHandler> held(handler);
    after(delay, [held] {
        const HRESULT result = held->Invoke(S_OK, L"null");
        log({{"do", "scriptCompleted"}, {"result", result}});
    });
    return S_OK;
}

HRESULT View::PostWebMessageAsJson(LPCWSTR json) {
    // Counts each message sent to the page.
    ++posts_;
    log({{"do", "post"}, {"json", utf8(json)}});
    return S_OK;
}

bool View::raiseNavigationStarting(const std::wstring& uri, bool userInitiated) {
    auto* args = new NavigationArgs(uri);
    HRESULT result = S_OK;
    // Every handler sees the same args, so a later handler sees an earlier one's cancel; result
    // keeps only the last handler's HRESULT.
    for (const auto& handler : navigationStarting_) result = handler->Invoke(this, args);
    log({{"do", "navigationStarting"}, {"uri", utf8(uri.c_str())}, {"userInitiated", userInitiated},
         {"cancel", args->cancel_}, {"result", result}});
    // The decision is read before Release, which may destroy the args.
    const bool allowed = !args->cancel_;
    args->Release();
    return allowed;
}

void View::raiseNewWindow(const std::wstring& uri) {
    auto* args = new NewWindowArgs(uri);
    HRESULT result = S_OK;
    for (const auto& handler : newWindow_) result = handler->Invoke(this, args);
    log({{"do", "newWindow"}, {"uri", utf8(uri.c_str())}, {"handled", args->handled_},
         {"handledFirst", args->handledBeforeUri_}, {"result", result}});
    args->Release();
}

void View::raiseWebMessage(const std::wstring& source, const std::wstring& json) {
    auto* args = new MessageArgs(source, json);
    HRESULT result = S_OK;
    for (const auto& handler : webMessage_) result = handler->Invoke(this, args);
    log({{"do", "message"}, {"source", utf8(source.c_str())}, {"result", result}});
    args->Release();
}

void View::raiseResourceRequest(const std::wstring& uri, const std::wstring& method) {
    auto* args = new ResourceArgs(uri, method);
    HRESULT result = S_OK;
    const auto handlers = resource_;  // a handler may close a print view, which lets go of the list
    for (const auto& handler : handlers) result = handler->Invoke(this, args);
    Json entry{{"do", "response"}, {"uri", utf8(uri.c_str())}, {"method", utf8(method.c_str())}, {"result", result}};
    if (printView_ >= 0) entry["printView"] = printView_;
    // A handler that set no response logs status null; otherwise the whole response, body
    // included, goes into the log.
    if (Response* response = args->response()) {
        entry["status"] = response->status;
        entry["reason"] = response->reason;
        entry["headers"] = response->headers;
        entry["bodyLength"] = response->body.size();
        entry["body"] = response->body;
    } else {
        entry["status"] = nullptr;
    }
    log(std::move(entry));
    args->Release();
}

// ---- controller ----------------------------------------------------------------

Controller::Controller(int printView) : Object("controller"), view_(new View(printView)) {}
// The controller holds one reference to its view from construction and drops it here.
Controller::~Controller() { view_->Release(); }

HRESULT Controller::put_IsVisible(BOOL visible) {
    Json entry{{"do", "visible"}, {"value", visible != FALSE}};
    if (view_->printView() >= 0) entry["printView"] = view_->printView();
    log(std::move(entry));
    return S_OK;
}
HRESULT Controller::put_Bounds(RECT r) {
    Json entry{{"do", "bounds"}, {"left", r.left}, {"top", r.top}, {"right", r.right}, {"bottom", r.bottom}};
    if (view_->printView() >= 0) entry["printView"] = view_->printView();
    log(std::move(entry));
    return S_OK;
}
HRESULT Controller::put_ZoomFactor(double zoom) {
    log({{"do", "zoom"}, {"value", zoom}});
    return S_OK;
}
HRESULT Controller::NotifyParentWindowPositionChanged() { return S_OK; }
HRESULT Controller::Close() {
    // A print view drops its print handlers only on the first Close and logs later calls with
    // again true; the main controller only logs and marks itself closed.
    if (view_->printView() >= 0) {
        log({{"do", "printViewClose"}, {"printView", view_->printView()}, {"again", closed_}});
        if (!closed_) view_->dropPrintHandlers();
        closed_ = true;
        return S_OK;
    }
    log({{"do", "controllerClose"}, {"again", closed_}});
    closed_ = true;
    return S_OK;
}
HRESULT Controller::get_CoreWebView2(ICoreWebView2** out) {
    // Adds a reference for the caller before handing out the view.
    view_->AddRef();
    *out = view_;
    return S_OK;
}
HRESULT Controller::put_ShouldDetectMonitorScaleChanges(BOOL value) {
    log({{"do", "detectMonitorScale"}, {"value", value != FALSE}});
    return S_OK;
}
HRESULT Controller::put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE mode) {
    log({{"do", "boundsMode"}, {"value", static_cast<int>(mode)}});
    return S_OK;
}

// ---- environment ---------------------------------------------------------------

HRESULT Environment::CreateCoreWebView2Controller(HWND parent,
                                                  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    if (!handler) return E_INVALIDARG;
    checkHandler("ControllerCompleted", handler);
    char className[64] = {};
    // The parent window's class name goes into the log so a test can check which window hosts the
    // view.
    GetClassNameA(parent, className, sizeof className);
    // The first controller is the main view's; every later one is a print view.
    const int printView = controllersRequested_++ == 0 ? -1 : nextPrintView();
    Json entry{{"do", "createController"}, {"parentClass", className}};
    if (printView >= 0) entry["printView"] = printView;
    log(std::move(entry));
    // Print controllers take their own path through createPrintController instead of the posted
    // completion below.
    if (printView >= 0) return createPrintController(printView, handler);
    Held<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> held(handler);
    post([held] {
        // failController makes the completion report an error with no controller instead of
        // creating one.
        if (flag("failController")) {
            const HRESULT result = held->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_STATE), nullptr);
            log({{"do", "controllerCompleted"}, {"failed", true}, {"result", result}});
            return;
        }
        auto* controller = new Controller();
        const HRESULT result = held->Invoke(S_OK, controller);
        controller->Release();
        log({{"do", "controllerCompleted"}, {"failed", false}, {"result", result}});
    });
    return S_OK;
}

HRESULT Environment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                               ICoreWebView2WebResourceResponse** out) {
    std::string body;
    // Reads the stream in 4096-byte chunks until a read fails or returns nothing, so a null stream
    // gives an empty body. The Response keeps status, reason, headers and body for
    // raiseResourceRequest to log.
    if (content) {
        char buffer[4096];
        ULONG read = 0;
        while (SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0) body.append(buffer, read);
    }
    *out = new Response(status, utf8(reason), utf8(headers), std::move(body));
    return S_OK;
}

}  // namespace fake
