#pragma once
#include <string>
#include <utility>
#include <vector>

#include "desktop/host.h"

namespace billing::test {

// Records what portable code asked the desktop to do.
class FakeHost : public Host {
public:
    void postJsonToPage(std::string json) override { posted.push_back(std::move(json)); }
    Outbox& outbox() override { return workerOutbox; }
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

    // What workers posted so far, in posting order; taken out of the outbox.
    std::vector<std::string> takeFromWorkers() {
        std::vector<std::string> texts;
        workerOutbox.drain([&](std::string&& text) { texts.push_back(std::move(text)); });
        return texts;
    }

    Outbox workerOutbox{[] {}};
};

}  // namespace billing::test
