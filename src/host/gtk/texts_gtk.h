#pragma once
// Fixed texts that name parts of the Linux desktop or of its browser. Each
// says what its Windows counterpart says about the part Windows has there.
#include <string_view>

namespace billing::gtk {

inline constexpr std::string_view kInterfaceFailedMessage =
    "Billing could not open its interface. Update WebKitGTK and retry.";
// The browser's process sandbox, which Windows' runtime brings along.
inline constexpr std::string_view kSandboxMessage =
    "Install the bubblewrap and xdg-dbus-proxy packages from your distribution and reopen Billing.";
// Before the toolkit is up there is no dialog to show it in: standard error only.
inline constexpr std::string_view kNoDisplayMessage = "no display to open the window on";

}  // namespace billing::gtk
