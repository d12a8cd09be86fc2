#pragma once
// The one kind of COM object the host hands to the browser: a handler
// interface whose Invoke forwards to a stored callable. No exception ever
// crosses back into the browser.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string_view>
#include <utility>

#include "host/win/com.h"
#include "host/win/webview2.h"

namespace billing::win {

// Shows a failure text in the attention dialog. The program's dialogs provide
// it; tests that use callbacks alone provide their own.
void showCallbackAttention(std::string_view message) noexcept;

template <class Interface, class... Args>
class Callback final : public Interface {
public:
    using Handler = std::function<HRESULT(Args...)>;

    // The caller owns the one reference the object starts with; it hands the
    // object to the browser and lets that reference go right after the call.
    static ComPtr<Interface> create(Handler handler) {
        return ComPtr<Interface>(new Callback(std::move(handler)));
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, iid_)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return count_.fetch_add(1) + 1; }

    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const std::uint32_t left = count_.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) noexcept override {
        try {
            if (!handler_) throw std::bad_function_call();
            return handler_(args...);
        } catch (const std::exception& e) {
            showCallbackAttention(e.what());
            return E_FAIL;
        } catch (...) {
            return E_FAIL;
        }
    }

private:
    explicit Callback(Handler handler) : handler_(std::move(handler)) {}
    ~Callback() = default;

    std::atomic<std::uint32_t> count_{1};
    GUID iid_ = IidOf<Interface>::value;
    Handler handler_;
};

// The handlers the host gives the browser.
using EnvironmentCompleted =
    Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>;
using ControllerCompleted =
    Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>;
using WebResourceRequested =
    Callback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>;
using NavigationStarting =
    Callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequested =
    Callback<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>;
using WebMessageReceived =
    Callback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;
using NavigationCompleted =
    Callback<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>;
using PrintCompleted = Callback<ICoreWebView2PrintCompletedHandler, HRESULT, COREWEBVIEW2_PRINT_STATUS>;
using ExecuteScriptCompleted = Callback<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;

}  // namespace billing::win
