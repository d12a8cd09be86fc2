#pragma once
#include <filesystem>
#include <memory>
#include <optional>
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

    std::optional<std::filesystem::path> askSavePath(std::string_view suggestedName) override {
        suggestedNames.emplace_back(suggestedName);
        return savePath;
    }
    // Hands out `nextPrintView` (nothing when it is empty) through `created`,
    // at once or, with `deferPrintViewCreation`, when the test calls
    // finishPrintViewCreation().
    bool createPrintView(PrintViewCreated created) override {
        ++printViewRequests;
        if (!printViewCreationAccepted) return false;
        pendingPrintView = std::move(created);
        if (!deferPrintViewCreation) finishPrintViewCreation();
        return true;
    }
    void finishPrintViewCreation() {
        auto created = std::move(pendingPrintView);
        pendingPrintView = nullptr;
        if (created) created(std::move(nextPrintView));
    }

    std::vector<std::string> posted;
    std::vector<std::pair<std::string, std::string>> dialogs;
    std::vector<std::string> opened;
    bool desktopAccepts = true;
    std::vector<std::string> suggestedNames;
    std::optional<std::filesystem::path> savePath;  // nothing: the user cancels
    int printViewRequests = 0;
    bool printViewCreationAccepted = true;
    bool deferPrintViewCreation = false;
    std::unique_ptr<PrintView> nextPrintView;
    PrintViewCreated pendingPrintView;

    // What workers posted so far, in posting order; taken out of the outbox.
    std::vector<std::string> takeFromWorkers() {
        std::vector<std::string> texts;
        workerOutbox.drain([&](std::string&& text) { texts.push_back(std::move(text)); });
        return texts;
    }

    Outbox workerOutbox{[] {}};
};

}  // namespace billing::test
