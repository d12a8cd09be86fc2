#pragma once
// The Windows desktop: the one record of its window and browser objects, the
// seam's Windows body, and the pieces wWinMain puts together in order.
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/dispatcher.h"
#include "content/assets.h"
#include "content/bundle.h"
#include "desktop/host.h"
#include "documents/print.h"
#include "host/win/com.h"
#include "host/win/webview2.h"

namespace billing::win {

// Wakes the UI thread to drain the workers' outbox. It carries no data: the
// texts stay in this process's outbox, so another program posting this
// message to the window can at most cause an empty drain.
inline constexpr UINT WM_APP_POST_JSON = WM_APP + 33;
inline constexpr UINT_PTR kCloseTimerId = 2;
inline constexpr int kIconResourceId = 101;
inline constexpr wchar_t kWindowClassName[] = L"QUELBBillingNative";
inline constexpr wchar_t kLoaderFileName[] = L"WebView2Loader.dll";

// Touched on the UI thread only.
struct HostState {
    HWND mainWindow = nullptr;
    HMODULE loader = nullptr;
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> mainController;
    ComPtr<ICoreWebView2> mainView;
    bool closing = false;
    AppContent content;  // written once before the browser exists
};

HostState& hostState();

class WinHost final : public Host {
public:
    void postJsonToPage(std::string json) override;
    Outbox& outbox() override;
    void showTaskDialog(std::string_view mainInstruction, std::string_view content) override;
    bool openWithDefaultHandler(std::string_view uri) override;
    std::optional<std::filesystem::path> askSavePath(std::string_view suggestedName) override;
    bool createPrintView(PrintViewCreated created) override;
};

WinHost& winHost();
Dispatcher& dispatcher();
DocumentPrinter& documentPrinter();

// Dialogs: the task dialog with the program's title and icon, a message box
// when it cannot be shown. Neither raises.
void showTaskDialog(std::u16string_view mainInstruction, std::u16string_view content) noexcept;
void showAttention(std::string_view message) noexcept;

// Window.
void registerWindowClass(HINSTANCE instance);
HWND createMainWindow(HINSTANCE instance, int showCommand);
void setWindowIcons(HWND window, UINT dpi);
void resizeView();
LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Browser: the environment-created handler that brings the main view up.
HRESULT onEnvironmentCreated(HRESULT error, ICoreWebView2Environment* environment);

// Answers one resource request of a view (main or print) with a portable answer.
HRESULT sendResourceResponse(ICoreWebView2WebResourceRequestedEventArgs* args, const AssetAnswer& answer);

// The workers' outbox forwarded to the page; UI thread. Its wake goes to
// `window` (none: the wake is dropped and the texts wait for the next drain).
void drainOutbox();
void setOutboxTarget(HWND window) noexcept;

}  // namespace billing::win
