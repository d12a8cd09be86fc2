// Which program opens the desktop's settings, and that it really starts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "printers/settings_linux.h"
#include "support/fake_host.h"
#include "support/test_support.h"

namespace billing::test {
namespace {

using Argv = std::vector<std::string>;

// Table-driven check of the choice alone: the predicate stands for what is installed, so nothing
// is run and PATH is not read.
TEST(DesktopSettings, PicksByWhatIsInstalled) {
    const std::set<std::string_view> everything{"gnome-control-center", "system-config-printer", "blueman-manager",
                                                "nm-connection-editor"};
    const std::set<std::string_view> tools{"system-config-printer", "blueman-manager", "nm-connection-editor"};
    const std::set<std::string_view> nothing;
    struct Case {
        // A reference is enough because the three sets outlive the loop.
        const std::set<std::string_view>& installed;
        SettingsPage page;
        Argv expected;
    } cases[] = {
        {everything, SettingsPage::printing, {"gnome-control-center", "printers"}},
        {everything, SettingsPage::bluetooth, {"gnome-control-center", "bluetooth"}},
        {everything, SettingsPage::wifi, {"gnome-control-center", "wifi"}},
        {tools, SettingsPage::printing, {"system-config-printer"}},
        {tools, SettingsPage::bluetooth, {"blueman-manager"}},
        {tools, SettingsPage::wifi, {"nm-connection-editor"}},
        {nothing, SettingsPage::printing, {}},
        {nothing, SettingsPage::bluetooth, {}},
        {nothing, SettingsPage::wifi, {}},
    };
    for (const auto& c : cases) {
        // The lambda answers each "is it installed?" question from the case's set.
        const auto argv = desktopSettingsCommand(c.page, [&](std::string_view p) { return c.installed.contains(p); });
        // On failure, the page is printed as its number together with the size of the set, which
        // tells the three sets apart.
        EXPECT_EQ(argv, c.expected) << static_cast<int>(c.page) << " with " << c.installed.size() << " installed";
    }
}

// PATH holds only a folder of the test's, so it decides what is installed.
class DesktopSettingsLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        // An unset PATH is saved as "" and later restored as empty rather than unset.
        const char* path = std::getenv("PATH");
        savedPath_ = path != nullptr ? path : "";
        ::setenv("PATH", bin_.path().c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", savedPath_.c_str(), 1); }

    // A program that writes its arguments into a file and ends.
    void install(const std::string& name) {
        // The script writes its arguments, space-separated and ending in a newline, to a file of
        // the same name in record_; so "wifi" is recorded as "wifi\n".
        const auto program = bin_ / name;
        writeFile(program, "#!/bin/sh\necho \"$@\" > '" + (record_ / name).string() + "'\n");
        // owner_all lets the test process execute the script.
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }
    // Polls up to 250 times every 20 ms (about 5 seconds), so a program that starts in the
    // background still has time to record its arguments.
    std::string recorded(const std::string& name) {
        const auto file = record_ / name;
        for (int i = 0; i < 250 && !std::filesystem::exists(file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return std::filesystem::exists(file) ? readFileText(file) : "(never started)";
    }

    // bin_ is the only folder on PATH; record_ receives what the scripts write.
    TempDir bin_, record_;
    // Records in opened what openDesktopSettings asks the host to open.
    FakeHost host_;
    std::string savedPath_;
};

// With both programs installed, wifi goes to gnome-control-center with its "wifi" panel, and
// nothing is opened through the host.
TEST_F(DesktopSettingsLaunch, StartsTheChosenProgramWithItsPanel) {
    install("gnome-control-center");
    install("blueman-manager");
    openDesktopSettings(SettingsPage::wifi, host_);
    EXPECT_EQ(recorded("gnome-control-center"), "wifi\n");
    EXPECT_TRUE(host_.opened.empty());
}

// The bin folder is empty: bluetooth and wifi open nothing, while printing opens the local CUPS
// web page through the host.
TEST_F(DesktopSettingsLaunch, PrintersFallBackToTheCupsPageAndOthersToNothing) {
    openDesktopSettings(SettingsPage::bluetooth, host_);
    openDesktopSettings(SettingsPage::wifi, host_);
    EXPECT_TRUE(host_.opened.empty());
    openDesktopSettings(SettingsPage::printing, host_);
    EXPECT_EQ(host_.opened, (std::vector<std::string>{"http://localhost:631/"}));
}

}  // namespace
}  // namespace billing::test
