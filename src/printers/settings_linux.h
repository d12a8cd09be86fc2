#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/host.h"
#include "printers/jobs.h"

namespace billing {

// The desktop's own settings for `page`: the GNOME panel when GNOME's
// settings are installed, else the distribution's own tool; empty when none
// is installed. `installed` says whether a program of that name is on PATH.
std::vector<std::string> desktopSettingsCommand(SettingsPage page,
                                                const std::function<bool(std::string_view)>& installed);

// Where printers are managed when no settings program is installed: the
// local CUPS server's own web pages.
inline constexpr std::string_view kCupsWebPage = "http://localhost:631/";

// UI thread: starts the program (not waiting for it, not through a shell) or,
// for printers, opens the CUPS page; the outcome is not checked.
void openDesktopSettings(SettingsPage page, Host& host);

}  // namespace billing
