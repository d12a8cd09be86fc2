// The page's side of a test: JSON lines read from FAKE_WV2_SCRIPT, run one
// after another from the message loop once the start page was let through.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "objects.h"

namespace fake {

namespace {

// Shared by the chain of timer callbacks. It holds the view reference taken in startScript, which
// runNext releases once the steps run out.
struct Runner {
    View* view;
    std::vector<Json> steps;
    std::size_t next = 0;
};

void runNext(const std::shared_ptr<Runner>& runner);

void continueLater(const std::shared_ptr<Runner>& runner, unsigned ms = 0) {
    after(ms, [runner] { runNext(runner); });
}

// Checks every 20 ms until the view has seen `count` posts or the deadline has passed. Either way
// the script goes on, and a timeout is only logged.
void awaitPosts(const std::shared_ptr<Runner>& runner, int count, ULONGLONG deadline) {
    if (runner->view->postsSeen() >= count) return continueLater(runner);
    if (GetTickCount64() >= deadline) {
        log({{"do", "awaitTimedOut"}, {"count", count}, {"seen", runner->view->postsSeen()}});
        return continueLater(runner);
    }
    after(20, [runner, count, deadline] { awaitPosts(runner, count, deadline); });
}

void runNext(const std::shared_ptr<Runner>& runner) {
    if (runner->next >= runner->steps.size()) {
        log({{"do", "scriptDone"}});
        runner->view->Release();
        runner->view = nullptr;
        return;
    }
    const Json step = runner->steps[runner->next++];
    const std::string what = step.value("do", "");
    View& view = *runner->view;
    if (what == "request") {
        view.raiseResourceRequest(wide(step.at("uri").get<std::string>()), wide(step.value("method", "GET")));
    } else if (what == "navigate") {
        view.raiseNavigationStarting(wide(step.at("uri").get<std::string>()), true);
    } else if (what == "newWindow") {
        view.raiseNewWindow(wide(step.at("uri").get<std::string>()));
    } else if (what == "message") {
        view.raiseWebMessage(wide(step.at("source").get<std::string>()), wide(step.at("json").get<std::string>()));
    } else if (what == "awaitPosts") {
        // Example: with no timeoutMs, the deadline is now plus 15000 ms.
        const ULONGLONG deadline = GetTickCount64() + step.value("timeoutMs", 15000u);
        // awaitPosts and sleep return at once because they schedule the next step themselves.
        // Every other step falls through to continueLater.
        return awaitPosts(runner, step.at("count").get<int>(), deadline);
    } else if (what == "sleep") {
        return continueLater(runner, step.at("ms").get<unsigned>());
    } else if (what == "close") {
        // Posts WM_CLOSE to the first window found with this class name. If none is found, only
        // the log entry is written.
        HWND window = FindWindowW(L"QUELBBillingNative", nullptr);
        log({{"do", "close"}, {"found", window != nullptr}});
        if (window) PostMessageW(window, WM_CLOSE, 0, 0);
    } else {
        // An unknown step is logged and skipped, and the script goes on.
        log({{"do", "badStep"}, {"step", step}});
    }
    continueLater(runner);
}

}  // namespace

void startScript(View& view) {
    auto runner = std::make_shared<Runner>();
    // This reference keeps the view alive for the whole script.
    view.AddRef();
    runner->view = &view;
    const char* path = std::getenv("FAKE_WV2_SCRIPT");
    if (path && *path) {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            // Blank lines are skipped. Every other line is parsed as one JSON value, and
            // Json::parse throws on a line it can't read.
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            runner->steps.push_back(Json::parse(line));
        }
    }
    log({{"do", "scriptStart"}, {"steps", runner->steps.size()}});
    // The first step runs from a timer, never inside startScript.
    continueLater(runner);
}

}  // namespace fake
