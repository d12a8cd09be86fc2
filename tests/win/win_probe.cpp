// Looks at and acts on the windows of programs in the same Wine prefix, for
// the end-to-end tests of billing.exe. One JSON line per window.
//
//   win_probe list                 every visible top-level window: class, title, size, child texts
//   win_probe press <title>        OK on every dialog with that title
//   win_probe close <class>        WM_CLOSE to every top-level window of that class
//   win_probe place <class>        where each window of that class is, its DPI and minimum size
//   win_probe type <title> <text>  into the file-name box of every dialog with that title, then OK
//   win_probe answer <title> <id>  the button `id` (IDCANCEL 2, IDYES 6, ...) of every dialog with that title
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string quoted(const std::wstring& text) {
    std::string out(1, '"');
    for (char c : utf8(text)) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            out.append(escaped);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

std::wstring textOf(HWND window) {
    wchar_t buffer[4096] = {};
    DWORD_PTR length = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000, &length);
    return buffer;
}

std::wstring classOf(HWND window) {
    wchar_t buffer[256] = {};
    GetClassNameW(window, buffer, 256);
    return buffer;
}

std::vector<HWND> topLevelWindows() {
    std::vector<HWND> windows;
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

void list() {
    for (HWND window : topLevelWindows()) {
        std::vector<HWND> children;
        EnumChildWindows(
            window,
            [](HWND child, LPARAM param) -> BOOL {
                reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&children));
        RECT r{};
        GetWindowRect(window, &r);
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        HWND owner = GetWindow(window, GW_OWNER);
        // Appended piece by piece: GCC 12 misreads long chains of + on strings (-Wrestrict).
        std::string line;
        line.append("{\"class\":").append(quoted(classOf(window)));
        line.append(",\"title\":").append(quoted(textOf(window)));
        line.append(",\"pid\":").append(std::to_string(pid));
        line.append(",\"owner\":").append(quoted(owner ? classOf(owner) : std::wstring()));
        line.append(",\"width\":").append(std::to_string(r.right - r.left));
        line.append(",\"height\":").append(std::to_string(r.bottom - r.top));
        line.append(",\"texts\":[");
        bool first = true;
        for (HWND child : children) {
            const std::wstring text = textOf(child);
            if (text.empty()) continue;
            if (!first) line.push_back(',');
            line.append(quoted(text));
            first = false;
        }
        line.append("]}");
        std::printf("%s\n", line.c_str());
    }
}

int press(const std::wstring& title) {
    int pressed = 0;
    for (HWND window : topLevelWindows()) {
        if (classOf(window) == L"#32770" && textOf(window) == title) {
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            ++pressed;
        }
    }
    std::printf("{\"pressed\":%d}\n", pressed);
    return pressed > 0 ? 0 : 1;
}

int closeAll(const std::wstring& className) {
    int closed = 0;
    for (HWND window : topLevelWindows()) {
        if (classOf(window) == className) {
            PostMessageW(window, WM_CLOSE, 0, 0);
            ++closed;
        }
    }
    std::printf("{\"closed\":%d}\n", closed);
    return closed > 0 ? 0 : 1;
}

// --- Placement and the common file dialog -------------------------------------

// Only dialogs the user could click: a file dialog is disabled while its own
// question ("replace it?", of the same title) is open.
std::vector<HWND> dialogsTitled(const std::wstring& title) {
    std::vector<HWND> found;
    for (HWND window : topLevelWindows()) {
        if (classOf(window) == L"#32770" && IsWindowEnabled(window) && textOf(window) == title) found.push_back(window);
    }
    return found;
}

int place(const std::wstring& className) {
    // Without this, the system would scale every rectangle to 96 DPI for us.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    int count = 0;
    for (HWND window : topLevelWindows()) {
        if (classOf(window) != className) continue;
        RECT r{};
        GetWindowRect(window, &r);
        // Asked of the window itself, as the system asks it before a drag.
        MINMAXINFO limits{};
        DWORD_PTR ignored = 0;
        const LRESULT answered = SendMessageTimeoutW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits),
                                                     SMTO_ABORTIFHUNG, 5000, &ignored);
        std::string line;
        line.append("{\"x\":").append(std::to_string(r.left));
        line.append(",\"y\":").append(std::to_string(r.top));
        line.append(",\"width\":").append(std::to_string(r.right - r.left));
        line.append(",\"height\":").append(std::to_string(r.bottom - r.top));
        line.append(",\"dpi\":").append(std::to_string(GetDpiForWindow(window)));
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
        line.append(",\"work\":[").append(std::to_string(monitor.rcWork.left)).append(",");
        line.append(std::to_string(monitor.rcWork.top)).append(",").append(std::to_string(monitor.rcWork.right));
        line.append(",").append(std::to_string(monitor.rcWork.bottom)).append("]");
        line.append(",\"answered\":").append(answered ? "true" : "false");
        line.append(",\"minWidth\":").append(std::to_string(limits.ptMinTrackSize.x));
        line.append(",\"minHeight\":").append(std::to_string(limits.ptMinTrackSize.y));
        line.append("}");
        std::printf("%s\n", line.c_str());
        ++count;
    }
    return count > 0 ? 0 : 1;
}

// The file-name box: a combo box's edit in the Explorer-style dialog, a plain
// edit in the old one; the dialog's other edits have no such identifier.
HWND fileNameBox(HWND dialog) {
    if (HWND combo = GetDlgItem(dialog, 0x047c)) {
        if (HWND edit = FindWindowExW(combo, nullptr, L"Edit", nullptr)) return edit;
        return combo;
    }
    return GetDlgItem(dialog, 0x0480);
}

int typeName(const std::wstring& title, const std::wstring& text) {
    int typed = 0;
    for (HWND dialog : dialogsTitled(title)) {
        HWND box = fileNameBox(dialog);
        if (!box) continue;
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 5000,
                            &ignored);
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        ++typed;
    }
    std::printf("{\"typed\":%d}\n", typed);
    return typed > 0 ? 0 : 1;
}

int answer(const std::wstring& title, int button) {
    int answered = 0;
    for (HWND dialog : dialogsTitled(title)) {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
        ++answered;
    }
    std::printf("{\"answered\":%d}\n", answered);
    return answered > 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // WIN_PROBE_DESKTOP names a desktop of its own (a virtual one of a given
    // size) to look at instead of the default one.
    wchar_t desktopName[256] = {};
    if (GetEnvironmentVariableW(L"WIN_PROBE_DESKTOP", desktopName, 256) > 0) {
        if (HDESK desktop = OpenDesktopW(desktopName, 0, FALSE, GENERIC_ALL)) SetThreadDesktop(desktop);
    }
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"list") {
        list();
        return 0;
    }
    if (command == L"press" && argc > 2) return press(argv[2]);
    if (command == L"close" && argc > 2) return closeAll(argv[2]);
    if (command == L"place" && argc > 2) return place(argv[2]);
    if (command == L"type" && argc > 3) return typeName(argv[2], argv[3]);
    if (command == L"answer" && argc > 3) return answer(argv[2], _wtoi(argv[3]));
    std::fprintf(stderr,
                 "usage: win_probe list | press <title> | close <class> | place <class> | type <title> <text> |"
                 " answer <title> <id>\n");
    return 2;
}
