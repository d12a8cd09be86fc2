#include "runtime.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>

namespace fake {

namespace {
constexpr UINT kRunPosted = WM_APP + 1;
HWND postWindow = nullptr;
std::deque<std::function<void()>> posted;
std::map<UINT_PTR, std::function<void()>> timers;
UINT_PTR nextTimer = 1;
long sequence = 0;

std::wstring environmentText(const wchar_t* name) {
    wchar_t buffer[4096];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
    // A value that needs 4096 or more characters doesn't fit the buffer, and the call then returns
    // the size it needs. That case and an unset variable both give an empty string.
    return (n > 0 && n < 4096) ? std::wstring(buffer, n) : std::wstring();
}

LRESULT CALLBACK postWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRunPosted) {
        // The loop runs until the queue is empty, so work posted by a running item runs in this
        // same message. Later kRunPosted messages then find the queue empty.
        while (!posted.empty()) {
            auto work = std::move(posted.front());
            posted.pop_front();
            work();
        }
        return 0;
    }
    if (message == WM_TIMER) {
        // Each timer fires once. Its closure is moved out and erased before it runs, so the
        // closure can call after without touching the entry being run.
        KillTimer(window, wParam);
        auto found = timers.find(wParam);
        if (found != timers.end()) {
            auto work = std::move(found->second);
            timers.erase(found);
            work();
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
}  // namespace

std::string utf8(const wchar_t* text) {
    if (!text) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // `n` counts the terminator. Example: L"ab" gives n=3 and a 2-byte string, and the terminator
    // is written into the string's own trailing null.
    std::string out(n > 0 ? static_cast<std::size_t>(n - 1) : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring wide(const std::string& text) {
    // Given an explicit length, no terminator is counted. Empty input gives n=0 and an empty
    // string.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

const Json& config() {
    static const Json value = [] {
        const std::string text = utf8(environmentText(L"FAKE_WV2_CONFIG").c_str());
        // Unset gives an empty object. Text that fails to parse gives a discarded value, which is
        // not an object, so flag and printBehaviour see no switches.
        if (text.empty()) return Json::object();
        return Json::parse(text, nullptr, false);
    }();
    return value;
}

bool flag(const char* name) {
    const Json& c = config();
    return c.is_object() && c.value(name, false);
}

void log(Json entry) {
    static const std::wstring path = environmentText(L"FAKE_WV2_LOG");
    entry["seq"] = ++sequence;
    entry["ms"] = GetTickCount64();
    if (path.empty()) return;
    // The file is opened and closed for each entry, so each line is written out before log
    // returns.
    FILE* file = _wfopen(path.c_str(), L"ab");
    if (!file) return;
    const std::string line = entry.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
}

void createPostWindow() {
    if (postWindow) return;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = postWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"FakeWebView2Completions";
    RegisterClassW(&windowClass);
    postWindow = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 windowClass.hInstance, nullptr);
}

void post(std::function<void()> work) {
    posted.push_back(std::move(work));
    PostMessageW(postWindow, kRunPosted, 0, 0);
}

void after(unsigned ms, std::function<void()> work) {
    const UINT_PTR id = nextTimer++;
    timers[id] = std::move(work);
    SetTimer(postWindow, id, ms, nullptr);
}

std::map<std::string, int>& liveObjects() {
    // Never deleted, so objects destroyed during static teardown can still update their counts.
    static auto* objects = new std::map<std::string, int>();  // outlives every object
    return *objects;
}

}  // namespace fake
