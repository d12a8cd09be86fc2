// Opening the desktop's own printer, Bluetooth and Wi-Fi settings.
#include "printers/settings_linux.h"

#include <glib.h>

#include <array>
#include <memory>

namespace billing {

namespace {

struct Choice {
    SettingsPage page;
    std::array<std::string_view, 2> argv;  // program, then an argument or ""
};

// In order of preference, per page.
constexpr Choice kChoices[] = {
    {SettingsPage::printing, {"gnome-control-center", "printers"}},
    {SettingsPage::printing, {"system-config-printer", ""}},
    {SettingsPage::bluetooth, {"gnome-control-center", "bluetooth"}},
    {SettingsPage::bluetooth, {"blueman-manager", ""}},
    {SettingsPage::wifi, {"gnome-control-center", "wifi"}},
    {SettingsPage::wifi, {"nm-connection-editor", ""}},
};

bool onPath(std::string_view program) {
    const std::string name(program);
    std::unique_ptr<gchar, decltype(&g_free)> found(g_find_program_in_path(name.c_str()), g_free);
    return found != nullptr;
}

}  // namespace

std::vector<std::string> desktopSettingsCommand(SettingsPage page,
                                                const std::function<bool(std::string_view)>& installed) {
    for (const auto& choice : kChoices) {
        if (choice.page != page || !installed(choice.argv[0])) continue;
        std::vector<std::string> argv{std::string(choice.argv[0])};
        if (!choice.argv[1].empty()) argv.emplace_back(choice.argv[1]);
        return argv;
    }
    return {};
}

void openDesktopSettings(SettingsPage page, Host& host) {
    const auto command = desktopSettingsCommand(page, onPath);
    if (command.empty()) {
        if (page == SettingsPage::printing) host.openWithDefaultHandler(kCupsWebPage);
        return;
    }
    std::vector<gchar*> argv;
    for (const auto& word : command) argv.push_back(const_cast<gchar*>(word.c_str()));
    argv.push_back(nullptr);
    // The program runs on its own: no shell, no waiting, reaped by GLib's
    // intermediate child; whether it started is not the page's concern.
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                G_SPAWN_STDERR_TO_DEV_NULL);
    g_spawn_async(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace billing
