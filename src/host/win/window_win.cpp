// The main window: placement, icons, the view kept to the client area, the
// two-stage close, and the fixed teardown order.
#include <stdexcept>
#include <string>

#include "host/identity.h"
#include "host/placement.h"
#include "host/win/callback.h"
#include "host/win/host_win.h"

namespace billing::win {

namespace {

// Converts the edge-based Win32 rectangle to origin plus size; for example, left 100 and right 900
// give x 100 and width 800.
Rect toRect(const RECT& r) { return Rect{r.left, r.top, r.right - r.left, r.bottom - r.top}; }

void destroyMainWindow() {
    // Reads the handle from hostState at call time rather than capturing it, so once teardown has
    // cleared mainWindow a late call destroys nothing.
    if (hostState().mainWindow) DestroyWindow(hostState().mainWindow);
}

void closeSequence(HWND window) {
    HostState& state = hostState();
    // The closing flag makes every WM_CLOSE after the first a no-op, so a second close while the
    // script runs starts neither another timer nor another script.
    if (state.closing) return;
    state.closing = true;
    // The timer is armed before the script runs, so if the script never completes, WM_TIMER still
    // destroys the window after kCloseTimeoutMs.
    SetTimer(window, kCloseTimerId, kCloseTimeoutMs, nullptr);
    // With no view there is nothing to flush, so the window is destroyed at once.
    if (!state.mainView) {
        DestroyWindow(window);
        return;
    }
    // Whatever the script's outcome, the window goes: at its completion or at
    // the timer, whichever comes first.
    auto completed = ExecuteScriptCompleted::create([](HRESULT, LPCWSTR) {
        destroyMainWindow();
        return S_OK;
    });
    // Widens the narrow constant one character per code unit, because ExecuteScript takes a wide
    // string.
    const std::wstring script(kFlushScript.begin(), kFlushScript.end());
    state.mainView->ExecuteScript(script.c_str(), completed.get());
}

void teardown() {
    HostState& state = hostState();
    // Detaches the outbox from this host before the view and controller are released.
    setOutboxTarget(nullptr);
    // The print view goes first, whatever it is doing: a print still under
    // way reports nothing more, and its handlers let go of it.
    documentPrinter().closePrintView();
    // The controller is closed and released before the view reference is dropped.
    if (state.mainController) {
        state.mainController->Close();
        state.mainController.reset();
    }
    state.mainView.reset();
    // A completion still queued behind the destruction must find no window to build on.
    state.mainWindow = nullptr;
    // Ends the message loop only after every host reference above has been released.
    PostQuitMessage(0);
}

}  // namespace

void registerWindowClass(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    // LR_DEFAULTSIZE loads the class icon at the system metric size; setWindowIcons later replaces
    // it with icons sized for the window's DPI.
    windowClass.hIcon = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(kIconResourceId), IMAGE_ICON, 0, 0, LR_SHARED | LR_DEFAULTSIZE));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    windowClass.lpszClassName = kWindowClassName;
    RegisterClassExW(&windowClass);
}

HWND createMainWindow(HINSTANCE instance, int showCommand) {
    POINT cursor{0, 0};
    // If the cursor position cannot be read, the origin is used, which lies on the primary
    // monitor.
    if (!GetCursorPos(&cursor)) cursor = POINT{0, 0};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const Rect workArea = toRect(monitor.rcWork);
    const UINT systemDpi = GetDpiForSystem();
    // The window does not exist yet to report its own DPI, so the first placement uses the system
    // DPI.
    const Rect placed = initialWindowRect(workArea, static_cast<int>(systemDpi));

    const std::wstring title(kWindowTitle.begin(), kWindowTitle.end());
    HWND window = CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, placed.x, placed.y,
                                  placed.width, placed.height, nullptr, nullptr, instance, nullptr);
    if (!window) throw std::runtime_error(std::string(kWindowFailedMessage));
    // Recorded before showing, so the handlers from here on find the window in hostState.
    hostState().mainWindow = window;

    const UINT windowDpi = GetDpiForWindow(window);
    setWindowIcons(window, windowDpi);
    // On a monitor whose DPI differs from the system DPI (say 144 against 96), placement is
    // recomputed for the window's DPI and applied without activating or reordering.
    if (windowDpi != systemDpi) {
        const Rect again = initialWindowRect(workArea, static_cast<int>(windowDpi));
        SetWindowPos(window, nullptr, again.x, again.y, again.width, again.height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    return window;
}

void setWindowIcons(HWND window, UINT dpi) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    // Scales the 96-DPI sizes; at 144 DPI the big icon is 48 and the small one 24.
    const int big = MulDiv(32, static_cast<int>(dpi), 96);
    const int small = MulDiv(16, static_cast<int>(dpi), 96);
    HANDLE bigIcon = LoadImageW(instance, MAKEINTRESOURCEW(kIconResourceId), IMAGE_ICON, big, big, LR_SHARED);
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon));
    HANDLE smallIcon = LoadImageW(instance, MAKEINTRESOURCEW(kIconResourceId), IMAGE_ICON, small, small, LR_SHARED);
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
}

void resizeView() {
    HostState& state = hostState();
    // Returns early until both controller and window exist, so a WM_SIZE sent during creation or
    // after teardown does nothing.
    if (!state.mainController || !state.mainWindow) return;
    RECT client{};
    GetClientRect(state.mainWindow, &client);
    state.mainController->put_Bounds(client);
    state.mainController->NotifyParentWindowPositionChanged();
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Nothing may escape into the system's dispatch; every case below is noexcept in effect.
    try {
        switch (message) {
            case WM_DESTROY:
                teardown();
                return 0;
            case WM_MOVE:
                // A move leaves the client size unchanged, so only the controller is notified.
                if (hostState().mainController) hostState().mainController->NotifyParentWindowPositionChanged();
                return 0;
            case WM_SIZE:
                resizeView();
                return 0;
            case WM_CLOSE:
                closeSequence(window);
                return 0;
            case WM_GETMINMAXINFO: {
                const int dpi = static_cast<int>(GetDpiForWindow(window));
                auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
                // At 120 DPI, each minimum grows by a factor of 1.25.
                info->ptMinTrackSize.x = MulDiv(kMinWindowWidth, dpi, 96);
                info->ptMinTrackSize.y = MulDiv(kMinWindowHeight, dpi, 96);
                return 0;
            }
            case WM_TIMER:
                if (wParam == kCloseTimerId) {
                    // Killed first, so the close timer cannot fire again while the window is being
                    // destroyed.
                    KillTimer(window, kCloseTimerId);
                    DestroyWindow(window);
                }
                return 0;
            case WM_DPICHANGED: {
                // HIWORD carries the new DPI; the system-suggested rectangle is applied, and then
                // the view is refitted to the new client area.
                setWindowIcons(window, HIWORD(wParam));
                const auto* suggested = reinterpret_cast<const RECT*>(lParam);
                SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                             suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
                resizeView();
                return 0;
            }
            case WM_APP_POST_JSON:
                // Runs on the window's thread in answer to the posted message.
                drainOutbox();
                return 0;
            default:
                break;
        }
    } catch (const std::exception& e) {
        // The exception text is shown to the user and the message counts as handled, so
        // DefWindowProcW is skipped.
        showAttention(e.what());
        return 0;
    } catch (...) {
        return 0;
    }
    // Only messages that fell to the default case reach default processing.
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace billing::win
