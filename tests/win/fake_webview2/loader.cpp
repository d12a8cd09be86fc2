// The test stand-in for WebView2Loader.dll: the same export, objects that
// implement the interfaces the host declares, every completion posted through
// a message-only window, switches from FAKE_WV2_CONFIG and a log of every
// call in FAKE_WV2_LOG.
#include <cstdlib>
#include <cstring>

#include "objects.h"

using namespace fake;

namespace {
// The variables the runtime would read, as the process sees them now.
int webview2Variables() {
    // Passing no buffer asks only for the required size, which is zero when the variable is
    // absent, so each set variable adds one.
    int set = 0;
    for (const wchar_t* name : {L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                                L"WEBVIEW2_USER_DATA_FOLDER"}) {
        if (GetEnvironmentVariableW(name, nullptr, 0) > 0) ++set;
    }
    return set;
}
}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // Logged before any check, so even a refused call appears in the log.
    log({{"do", "environment"},
         {"browserFolder", browserExecutableFolder ? Json(utf8(browserExecutableFolder)) : Json(nullptr)},
         {"userDataFolder", userDataFolder ? Json(utf8(userDataFolder)) : Json(nullptr)},
         {"options", options ? "set" : "null"},
         {"webview2Variables", webview2Variables()}});
    if (!handler) return E_INVALIDARG;
    checkHandler("EnvironmentCompleted", handler);
    // failEnvironmentCall fails synchronously, before any completion is posted, while
    // failEnvironment below fails later through the handler.
    if (flag("failEnvironmentCall")) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    createPostWindow();
    Held<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> held(handler);
    post([held] {
        if (flag("failEnvironment")) {
            const HRESULT result = held->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
            log({{"do", "environmentCompleted"}, {"failed", true}, {"result", result}});
            return;
        }
        auto* environment = new Environment();
        const HRESULT result = held->Invoke(S_OK, environment);
        // After Invoke, this Release leaves the environment owned only by the references the
        // handler took.
        environment->Release();
        log({{"do", "environmentCompleted"}, {"failed", false}, {"result", result}});
    });
    return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
    if (!version) return E_POINTER;
    // The copy includes the terminating zero because sizeof counts it, and it lives in
    // CoTaskMemAlloc memory that the caller frees.
    static const wchar_t kVersion[] = L"123.0.2420.47";
    *version = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof kVersion));
    if (!*version) return E_OUTOFMEMORY;
    std::memcpy(*version, kVersion, sizeof kVersion);
    return S_OK;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    // On unload, logs how many objects of each kind are still alive, so a test can see references
    // that were never released.
    if (reason == DLL_PROCESS_DETACH) {
        Json live = Json::object();
        for (const auto& [kind, count] : liveObjects()) live[kind] = count;
        log({{"do", "unload"}, {"live", live}});
    }
    return TRUE;
}
