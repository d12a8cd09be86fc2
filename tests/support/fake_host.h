#pragma once
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"

namespace billing::test {

// Records what portable code asked the desktop to do.
class FakeHost : public Host {
public:
    void postJsonToPage(std::string json) override { posted.push_back(std::move(json)); }
    void postJsonFromWorker(std::string json) override {
        std::lock_guard lock(workerMutex);
        fromWorkers.push_back(std::move(json));
    }
    void showTaskDialog(std::string_view mainInstruction, std::string_view content) override {
        dialogs.emplace_back(mainInstruction, content);
    }
    bool openWithDefaultHandler(std::string_view uri) override {
        opened.emplace_back(uri);
        return desktopAccepts;
    }

    std::vector<std::string> posted;
    std::vector<std::pair<std::string, std::string>> dialogs;
    std::vector<std::string> opened;
    bool desktopAccepts = true;

    std::mutex workerMutex;
    std::vector<std::string> fromWorkers;
};

}  // namespace billing::test
