// The seam's Windows body and the process-wide objects behind it.
#include <windows.h>
#include <shellapi.h>

#include <atomic>

#include "documents/save.h"
#include "host/win/host_win.h"
#include "printers/jobs.h"
#include "util/text.h"

namespace billing::win {

namespace {
// Read by worker threads through the outbox's wake; the window handle is the
// only thing they ever see of the UI.
std::atomic<HWND> wakeTarget{nullptr};
}  // namespace

HostState& hostState() {
    static HostState state;
    return state;
}

WinHost& winHost() {
    static WinHost host;
    return host;
}

Dispatcher& dispatcher() {
    static Dispatcher instance(winHost());
    return instance;
}

void WinHost::postJsonToPage(std::string json) {
    HostState& state = hostState();
    if (!state.mainView) return;
    const std::u16string text = utf8ToWide(json);
    state.mainView->PostWebMessageAsJson(reinterpret_cast<const wchar_t*>(text.c_str()));
}

Outbox& WinHost::outbox() {
    // Never destroyed: workers may still hold it when main returns.
    static Outbox* box = new Outbox([]() noexcept {
        if (HWND target = wakeTarget.load()) PostMessageW(target, WM_APP_POST_JSON, 0, 0);
    });
    return *box;
}

std::optional<std::filesystem::path> WinHost::askSavePath(std::string_view suggestedName) {
    return showSaveDialog(hostState().mainWindow, suggestedName);
}

DocumentPrinter& documentPrinter() {
    // Lives as long as the process: callbacks of its views may come late.
    static DocumentPrinter* instance = new DocumentPrinter(
        winHost(), [](std::string_view name) { return isInstalledWindowsPrinter(systemPrinterPlatform(), name); });
    return *instance;
}

bool WinHost::openWithDefaultHandler(std::string_view uri) {
    const std::u16string address = utf8ToWide(uri);
    const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(hostState().mainWindow, L"open",
                                                                reinterpret_cast<const wchar_t*>(address.c_str()),
                                                                nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

void drainOutbox() {
    winHost().outbox().drain([](std::string&& text) {
        try {
            winHost().postJsonToPage(std::move(text));
        } catch (...) {
            // A text that cannot be converted is dropped, like one with no view to go to.
        }
    });
}

void setOutboxTarget(HWND window) noexcept { wakeTarget.store(window); }

}  // namespace billing::win
