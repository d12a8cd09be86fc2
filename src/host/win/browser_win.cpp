// The main browser view: environment and controller completions, the locked
// settings, and the four handlers, each of which only translates between the
// runtime's objects and a portable decision.
#include <windows.h>
#include <shlwapi.h>

#include "content/assets.h"
#include "host/identity.h"
#include "host/navigation.h"
#include "host/win/callback.h"
#include "host/win/host_win.h"
#include "host/win/texts_win.h"
#include "util/text.h"

namespace billing::win {

namespace {

// Relies on wchar_t and char16_t both being 16-bit UTF-16 units on Windows, so the buffer is
// passed as is.
const wchar_t* wideText(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// Answers every resource request from the app's content: reads the request's URI and method, asks
// answerAssetRequest for the reply and sends it back; a missing request object leaves both texts
// empty.
HRESULT handleAssetRequest(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
    if (!args) return E_INVALIDARG;
    CoTaskString uri;
    CoTaskString method;
    {
        ComPtr<ICoreWebView2WebResourceRequest> request;
        args->get_Request(request.put());
        if (request) {
            request->get_Uri(uri.put());
            request->get_Method(method.put());
        }
    }
    return sendResourceResponse(args, answerAssetRequest(hostState().content, uri.view(), method.view()));
}

// Cancels any navigation the portable rules refuse, then offers the address to the link rules; the
// cancel does not depend on whether the address was opened outside.
HRESULT onNavigationStarting(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
    if (!args) return S_OK;
    CoTaskString uri;
    args->get_Uri(uri.put());
    const std::u16string address(uri.view());
    if (navigationVerdict(address) == NavigationVerdict::refuse) {
        args->put_Cancel(TRUE);
        handOutRefused(winHost(), address);
    }
    return S_OK;
}

HRESULT onNewWindowRequested(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
    if (!args) return S_OK;
    args->put_Handled(TRUE);  // before anything else: never a second browser window
    CoTaskString uri;
    args->get_Uri(uri.put());
    // A missing URI drops the request; a present one, even an empty one, is offered to the link
    // rules, which decide whether it opens.
    if (uri.present()) handOutRefused(winHost(), uri.view());
    return S_OK;
}

HRESULT onWebMessageReceived(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
    if (!args) return S_OK;
    CoTaskString source;
    args->get_Source(source.put());
    // Messages with no source or from any page but the app's own are ignored before the JSON is
    // read.
    if (!source.present() || !isAppUrl(source.view())) return S_OK;
    CoTaskString json;
    args->get_WebMessageAsJson(json.put());
    // The source is the start page (ASCII) by now; the text is the page's own.
    dispatcher().handleWebMessage(wideToUtf8(source.view()), true, wideToUtf8(json.view()));
    return S_OK;
}

// Keeps scripts, web messages and script dialogs on and host objects, dev tools, context menus and
// the status bar off; the accelerator-key switch needs Settings3 and is skipped when the runtime
// lacks it.
void applySettings(ICoreWebView2* view) {
    ComPtr<ICoreWebView2Settings> settings;
    view->get_Settings(settings.put());
    if (!settings) return;
    settings->put_IsScriptEnabled(TRUE);
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreDefaultScriptDialogsEnabled(TRUE);
    if (auto settings3 = settings.query<ICoreWebView2Settings3>()) settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
}

void initializeView(ICoreWebView2* view) {
    applySettings(view);
    // The "*" filter in every context sends all requests, not only the app's, through
    // handleAssetRequest.
    view->AddWebResourceRequestedFilter(L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    EventRegistrationToken token{};
    // The view takes its own reference to the handler; the temporary's reference goes at the end
    // of the statement, as Callback::create expects.
    view->add_WebResourceRequested(WebResourceRequested::create(handleAssetRequest).get(), &token);
    view->add_NavigationStarting(NavigationStarting::create(onNavigationStarting).get(), &token);
    view->add_NewWindowRequested(NewWindowRequested::create(onNewWindowRequested).get(), &token);
    view->add_WebMessageReceived(WebMessageReceived::create(onWebMessageReceived).get(), &token);
}

// Second startup stage: keeps the controller and its view, fixes zoom at 1.0 with raw-pixel bounds
// where Controller3 exists, wires the view, fits it to the client area and opens the start page.
HRESULT onControllerCreated(HRESULT error, ICoreWebView2Controller* controller) {
    if (FAILED(error) || !controller) {
        showAttention(kInterfaceFailedMessage);
        return FAILED(error) ? error : E_FAIL;
    }
    HostState& state = hostState();
    if (!state.mainWindow) {
        // The window went while the controller was being made.
        controller->Close();
        return S_OK;
    }
    // share adds a reference because the completion argument is only borrowed; get_CoreWebView2
    // hands back a reference that the ComPtr adopts.
    state.mainController = ComPtr<ICoreWebView2Controller>::share(controller);
    controller->get_CoreWebView2(state.mainView.put());
    controller->put_ZoomFactor(1.0);
    if (auto controller3 = state.mainController.query<ICoreWebView2Controller3>()) {
        controller3->put_ShouldDetectMonitorScaleChanges(TRUE);
        controller3->put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS);
    }
    if (!state.mainView) return E_FAIL;
    initializeView(state.mainView.get());
    RECT client{};
    GetClientRect(state.mainWindow, &client);
    // With raw-pixel bounds set above, the client rectangle in physical pixels is passed unscaled.
    controller->put_Bounds(client);
    const std::u16string start = utf8ToWide(startUrl());
    state.mainView->Navigate(wideText(start));
    return S_OK;
}

}  // namespace

// Wraps the body in a memory stream, widens reason and headers, and has the environment build the
// response; E_UNEXPECTED before the environment exists, E_OUTOFMEMORY when the stream cannot be
// made.
HRESULT sendResourceResponse(ICoreWebView2WebResourceRequestedEventArgs* args, const AssetAnswer& answer) {
    HostState& state = hostState();
    if (!state.environment) return E_UNEXPECTED;
    ComPtr<IStream> stream(SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                             static_cast<UINT>(answer.body.size())));
    if (!stream) return E_OUTOFMEMORY;
    const std::u16string reason = utf8ToWide(answer.reason);
    const std::u16string headers = utf8ToWide(answer.headers);
    ComPtr<ICoreWebView2WebResourceResponse> response;
    const HRESULT created = state.environment->CreateWebResourceResponse(stream.get(), answer.status, wideText(reason),
                                                                         wideText(headers), response.put());
    // Released as soon as the call returns, whether or not the response was created.
    stream.reset();
    // On failure nothing is attached and the HRESULT goes back to the resource handler.
    if (SUCCEEDED(created)) args->put_Response(response.get());
    return created;
}

// First startup stage: keeps the environment, which sendResourceResponse needs, then asks for a
// controller on the main window; a failure shows the install-runtime notice and returns the error.
HRESULT onEnvironmentCreated(HRESULT error, ICoreWebView2Environment* environment) {
    if (FAILED(error) || !environment) {
        showTaskDialog(kInstallRuntimeInstruction, kInstallRuntimeContent);
        return FAILED(error) ? error : E_FAIL;
    }
    HostState& state = hostState();
    state.environment = ComPtr<ICoreWebView2Environment>::share(environment);
    // A close that came first leaves no window to put a view in.
    if (!state.mainWindow || state.closing) return S_OK;
    return environment->CreateCoreWebView2Controller(state.mainWindow, ControllerCompleted::create(onControllerCreated).get());
}

}  // namespace billing::win
