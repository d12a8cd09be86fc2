// The Windows desktop program: start-up in a fixed order, one UI thread that
// runs the message loop, and a fixed teardown. Every start-up failure ends in
// the attention dialog and exit code 1.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shobjidl.h>

#include <exception>
#include <stdexcept>

#include "content/bundle.h"
#include "content/integrity.h"
#include "host/identity.h"
#include "host/routes.h"
#include "host/win/callback.h"
#include "host/win/host_win.h"
#include "host/win/texts_win.h"
#include "printers/jobs.h"
#include "util/files.h"

using namespace billing;
using namespace billing::win;

namespace {

// Widens byte by byte, so the result is right only for ASCII input.
std::wstring wideOf(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// DPI awareness and the application identifier must be set before any window is created, which is
// why this runs first.
void prepareProcess() {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    SetCurrentProcessExplicitAppUserModelID(wideOf(kApplicationId).c_str());
    INITCOMMONCONTROLSEX controls{static_cast<DWORD>(sizeof(INITCOMMONCONTROLSEX)), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
}

// Afterwards, loads that name no search flags look only in System32 and in folders added with
// AddDllDirectory.
void restrictLoading() {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS);
    // The browser would read these; the program's own runtime, profile and
    // arguments are the only ones it may use.
    SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", nullptr);
    // Null deletes the variable rather than setting it empty.
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
    SetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", nullptr);
}

void requestEnvironment() {
    HostState& state = hostState();
    const std::filesystem::path loaderPath = appFolder() / kLoaderFileName;
    state.loader = LoadLibraryExW(loaderPath.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!state.loader) throw std::runtime_error(std::string(kLoaderFailedMessage));
    const auto create = reinterpret_cast<CreateCoreWebView2EnvironmentWithOptionsFn>(
        reinterpret_cast<void*>(GetProcAddress(state.loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!create) throw std::runtime_error(std::string(kRuntimeUnavailableMessage));
    const std::filesystem::path profile = privateAppFolder() / std::string(kProfileFolderName);
    // The handler is a temporary that lives until the end of this statement; the runtime keeps it
    // through its own reference.
    const HRESULT requested =
        create(nullptr, profile.c_str(), nullptr, EnvironmentCompleted::create(onEnvironmentCreated).get());
    // Only a synchronous refusal lands here; a later failure arrives as the error argument of
    // onEnvironmentCreated.
    if (FAILED(requested)) throw std::runtime_error(std::string(kInstallRuntimeMessage));
}

void runMessageLoop() {
    MSG message;
    // GetMessageW returns 0 for WM_QUIT and -1 on error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    prepareProcess();
    // WebView2 expects a single-threaded apartment; a failed initialisation is not fatal, but
    // finish then skips CoUninitialize.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HANDLE instanceMutex = nullptr;
    auto finish = [&](int code) {
        winHost().outbox().close();
        if (instanceMutex) CloseHandle(instanceMutex);
        if (SUCCEEDED(com)) CoUninitialize();
        return code;
    };

    HostState& state = hostState();
    try {
        restrictLoading();
        const std::wstring mutexName = L"Local\\" + wideOf(kInstanceName);
        instanceMutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
        // An existing name still yields a handle, with ERROR_ALREADY_EXISTS set; finish closes it,
        // and the second start exits with code 0.
        if (!instanceMutex || GetLastError() == ERROR_ALREADY_EXISTS) {
            winHost().showTaskDialog(kAlreadyOpenInstruction, kAlreadyOpenContent);
            return finish(0);
        }
        state.content = openAppBundle();
        registerRoutes(dispatcher(), documentPrinter(), systemPrinterPlatform(), [] { verifyAppFiles(); });
        registerWindowClass(instance);
        // The window and the wake target exist before the environment is requested, so its
        // completion finds both.
        setOutboxTarget(createMainWindow(instance, showCommand));
        requestEnvironment();
    } catch (const std::exception& e) {
        showAttention(e.what());
        return finish(1);
    }

    runMessageLoop();

    // The environment is released before its loader module is unloaded.
    state.environment.reset();
    if (state.loader) FreeLibrary(state.loader);
    return finish(0);
}
