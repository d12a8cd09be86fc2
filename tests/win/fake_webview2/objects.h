#pragma once
// The stand-in browser's objects: what the host calls is implemented and
// logged; every other slot answers E_NOTIMPL and is logged as such.
#include <atomic>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime.h"
#include "webview2_stubs.h"

namespace fake {

// Reference counting and QueryInterface for the identifiers an object offers.
template <class Base>
class Object : public Base {
public:
    explicit Object(const char* kind) : kind_(kind) { ++liveObjects()[kind_]; }
    virtual ~Object() { --liveObjects()[kind_]; }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!IsEqualGUID(iid, IID_IUnknown) && !offers(iid)) return E_NOINTERFACE;
        *out = static_cast<Base*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --count_;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual bool offers(REFIID iid) = 0;

private:
    std::atomic<ULONG> count_{1};
    const char* kind_;
};

template <class I>
bool is(REFIID iid) {
    return IsEqualGUID(iid, IidOf<I>::value);
}

// A handler the host gave us, held with one reference of our own.
template <class Handler>
class Held {
public:
    Held() = default;
    explicit Held(Handler* handler) : handler_(handler) {
        if (handler_) handler_->AddRef();
    }
    Held(const Held& other) : Held(other.handler_) {}
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (handler_) handler_->Release();
    }
    Handler* operator->() const { return handler_; }
    Handler* get() const { return handler_; }

private:
    Handler* handler_ = nullptr;
};

// Asks a handler for its own identifier, IUnknown and a foreign one, and logs
// the answers: a host callback that answers wrongly shows up here.
template <class Handler>
void checkHandler(const char* what, Handler* handler) {
    void* out = nullptr;
    const HRESULT own = handler->QueryInterface(IidOf<Handler>::value, &out);
    if (out) static_cast<IUnknown*>(out)->Release();
    out = nullptr;
    const HRESULT unknown = handler->QueryInterface(IID_IUnknown, &out);
    if (out) static_cast<IUnknown*>(out)->Release();
    out = reinterpret_cast<void*>(1);
    const HRESULT foreign = handler->QueryInterface(IidOf<ICoreWebView2>::value, &out);
    log({{"do", "handlerQI"}, {"handler", what}, {"own", own}, {"unknown", unknown}, {"foreign", foreign},
         {"foreignOut", out == nullptr ? "null" : "set"}});
}

class View;
class Environment;

class Settings final : public Object<StubICoreWebView2Settings3<>> {
public:
    // `printView`: the ordinal of the print view these belong to, -1 for the main view.
    explicit Settings(int printView = -1) : Object("settings"), printView_(printView) {}
    HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL v) override { return put("IsScriptEnabled", v); }
    HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override { return put("IsWebMessageEnabled", v); }
    HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL v) override {
        return put("AreDefaultScriptDialogsEnabled", v);
    }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override { return put("IsStatusBarEnabled", v); }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override { return put("AreDevToolsEnabled", v); }
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override {
        return put("AreDefaultContextMenusEnabled", v);
    }
    HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL v) override { return put("AreHostObjectsAllowed", v); }
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL v) override {
        return put("AreBrowserAcceleratorKeysEnabled", v);
    }

protected:
    bool offers(REFIID iid) override {
        return is<ICoreWebView2Settings>(iid) || (!flag("noSettings3") && is<ICoreWebView2Settings3>(iid));
    }

private:
    HRESULT put(const char* name, BOOL value) const {
        Json entry{{"do", "setting"}, {"name", name}, {"value", value != FALSE}};
        if (printView_ >= 0) entry["printView"] = printView_;
        log(std::move(entry));
        return S_OK;
    }
    const int printView_;
};

class Response final : public Object<ICoreWebView2WebResourceResponse> {
public:
    Response(int statusCode, std::string reasonPhrase, std::string headerText, std::string content)
        : Object("response"), status(statusCode), reason(std::move(reasonPhrase)), headers(std::move(headerText)),
          body(std::move(content)) {}
    const int status;
    const std::string reason;
    const std::string headers;
    const std::string body;

protected:
    bool offers(REFIID iid) override { return is<ICoreWebView2WebResourceResponse>(iid); }
};

class View final : public Object<StubICoreWebView2_16<>> {
public:
    // `printView`: the ordinal of a print view (0 for the first), -1 for the main view.
    explicit View(int printView = -1) : Object("view"), printView_(printView) {}

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override;
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                       EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;

    // ---- the print view (print.cpp) ----
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                      EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override;
    HRESULT STDMETHODCALLTYPE ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND kind) override;
    HRESULT STDMETHODCALLTYPE Print(ICoreWebView2PrintSettings* settings,
                                    ICoreWebView2PrintCompletedHandler* handler) override;
    // What the runtime does when the print view's controller closes: lets go
    // of every handler it holds, logging how many references each still had.
    void dropPrintHandlers();
    int printView() const { return printView_; }

    // What the script drives.
    bool raiseNavigationStarting(const std::wstring& uri, bool userInitiated);
    void raiseNewWindow(const std::wstring& uri);
    void raiseWebMessage(const std::wstring& source, const std::wstring& json);
    void raiseResourceRequest(const std::wstring& uri, const std::wstring& method);
    int postsSeen() const { return posts_; }

protected:
    bool offers(REFIID iid) override;

private:
    void raiseNavigationCompleted(bool success);

    void logRegister(const char* event, std::size_t count) const;

    const int printView_;
    std::vector<Held<ICoreWebView2NavigationCompletedEventHandler>> navigationCompleted_;
    std::vector<Held<ICoreWebView2PrintCompletedHandler>> printsPending_;
    std::vector<Held<ICoreWebView2NavigationStartingEventHandler>> navigationStarting_;
    std::vector<Held<ICoreWebView2NewWindowRequestedEventHandler>> newWindow_;
    std::vector<Held<ICoreWebView2WebMessageReceivedEventHandler>> webMessage_;
    std::vector<Held<ICoreWebView2WebResourceRequestedEventHandler>> resource_;
    std::vector<Held<ICoreWebView2ExecuteScriptCompletedHandler>> neverCompleted_;
    bool navigated_ = false;
    int posts_ = 0;
};

class Controller final : public Object<StubICoreWebView2Controller3<>> {
public:
    explicit Controller(int printView = -1);
    ~Controller() override;
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override;
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override;
    HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL value) override;
    HRESULT STDMETHODCALLTYPE put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE mode) override;

protected:
    bool offers(REFIID iid) override {
        return is<ICoreWebView2Controller>(iid) || is<ICoreWebView2Controller2>(iid) ||
               (!flag("noController3") && is<ICoreWebView2Controller3>(iid));
    }

private:
    View* view_;
    bool closed_ = false;
};

class Environment final : public Object<StubICoreWebView2Environment6<>> {
public:
    Environment() : Object("environment") {}
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                        LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** out) override;
    HRESULT STDMETHODCALLTYPE CreatePrintSettings(ICoreWebView2PrintSettings** out) override;

protected:
    bool offers(REFIID iid) override;

private:
    HRESULT createPrintController(int printView, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);
    int controllersRequested_ = 0;
};

// ---- print views (print.cpp) ----

// The print view switches for print view `ordinal` (0 for the first one the
// host asks for): the top-level switches (noWebView16, noEnvironment6,
// noPrintSettings2, printStatus, printHResult and the object "printView"),
// overridden by entry `ordinal` of the list "printViews". Besides those:
// refuseController, failController, failFilter, failNavigateToString,
// navigationSucceeds (true), completeTwice, loadDelayMs, requests (what the
// document asks for once loaded), failShowPrintUI, failCreatePrintSettings,
// failPrint (Print refused) and printNever (its completion never comes).
Json printBehaviour(int ordinal);
// The ordinal of the print view asked for last; -1 before the first.
int currentPrintView();
int nextPrintView();

// The page's side: runs the script once the start page has been let through.
void startScript(View& view);

}  // namespace fake
