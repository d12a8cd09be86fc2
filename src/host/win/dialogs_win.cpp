/*
 * Shows the program's notices as task dialogs owned by the main window when there is one, with an
 * icon sized for its DPI. Byte texts from pages or exceptions are widened leniently first, and a
 * plain message box stands in when the task dialog fails. The free functions are noexcept and
 * swallow their own failures, so they can be called from callbacks and error paths.
 */
#include <windows.h>
#include <commctrl.h>

#include "host/identity.h"
#include "host/win/callback.h"
#include "host/win/host_win.h"

namespace billing::win {

namespace {

// Page-supplied or exception texts may not be valid UTF-8; a notice must
// still appear, so this conversion replaces what it cannot read.
std::wstring lenientWide(std::string_view text) {
    if (text.empty()) return {};
    // The first call only measures and the second fills; when measuring fails, n is 0 and the
    // result is an empty text, not an error.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// Copies unit by unit; wchar_t is UTF-16 on Windows, so nothing is converted.
std::wstring toWide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

void showTaskDialog(std::u16string_view mainInstruction, std::u16string_view content) noexcept {
    try {
        const HWND owner = hostState().mainWindow;
        const UINT dpi = owner ? GetDpiForWindow(owner) : GetDpiForSystem();
        // The icon side is 32 logical pixels scaled by DPI: at 144 DPI, MulDiv gives 48.
        const int iconSize = MulDiv(32, static_cast<int>(dpi), 96);
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        auto* icon = static_cast<HICON>(
            LoadImageW(instance, MAKEINTRESOURCEW(kIconResourceId), IMAGE_ICON, iconSize, iconSize, LR_SHARED));
        const std::wstring title(kWindowTitle.begin(), kWindowTitle.end());
        const std::wstring instruction = toWide(mainInstruction);
        const std::wstring text = toWide(content);

        TASKDIALOGCONFIG config{};
        config.cbSize = sizeof config;
        config.hwndParent = owner;
        config.hInstance = instance;
        config.dwFlags = TDF_USE_HICON_MAIN | TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
        config.dwCommonButtons = TDCBF_OK_BUTTON;
        config.pszWindowTitle = title.c_str();
        config.hMainIcon = icon;
        config.pszMainInstruction = instruction.c_str();
        config.pszContent = text.c_str();
        config.cxWidth = 360;
        if (FAILED(TaskDialogIndirect(&config, nullptr, nullptr, nullptr))) {
            // The message box keeps the title and content but drops the main instruction.
            MessageBoxW(owner, text.c_str(), title.c_str(), MB_ICONINFORMATION | MB_OK);
        }
    } catch (...) {
        // Out of memory while building the texts: nothing more can be shown.
    }
}

void showAttention(std::string_view message) noexcept {
    try {
        const std::wstring text = lenientWide(message);
        const std::u16string_view instruction16 = u"Billing needs your attention";
        // Ties this UTF-16 literal to kAttentionInstruction, so changing one without the other
        // fails to compile.
        static_assert(std::string_view("Billing needs your attention") == kAttentionInstruction);
        showTaskDialog(instruction16, std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
    } catch (...) {
    }
}

void showCallbackAttention(std::string_view message) noexcept { showAttention(message); }

// Both texts may come from the page, so both go through the lenient conversion before reaching the
// free function.
void WinHost::showTaskDialog(std::string_view mainInstruction, std::string_view content) {
    const std::wstring instruction = lenientWide(mainInstruction);
    const std::wstring text = lenientWide(content);
    win::showTaskDialog(std::u16string_view(reinterpret_cast<const char16_t*>(instruction.data()), instruction.size()),
                        std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

}  // namespace billing::win
