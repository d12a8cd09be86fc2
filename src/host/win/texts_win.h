/*
 * Holds fixed texts about the browser runtime; the narrow ones can travel as exception messages,
 * as start-up throws two of them, while the UTF-16 ones match the task dialog's parameter type.
 */
#pragma once
// Fixed texts that name parts of Windows or of the browser runtime.
#include <string_view>

namespace billing::win {

inline constexpr std::string_view kRuntimeUnavailableMessage = "App runtime is unavailable.";
inline constexpr std::string_view kInstallRuntimeMessage =
    "Install Microsoft WebView2 Runtime from https://developer.microsoft.com/microsoft-edge/webview2/ and reopen "
    "Billing.";
inline constexpr std::string_view kInterfaceFailedMessage =
    "Billing could not open its interface. Update WebView2 Runtime and retry.";
// An instruction and content pair for one task dialog.
inline constexpr std::u16string_view kInstallRuntimeInstruction = u"Install Microsoft WebView2 Runtime";
inline constexpr std::u16string_view kInstallRuntimeContent =
    u"Billing needs Microsoft Edge WebView2 Runtime to display its screens. Install it from Microsoft, then reopen "
    u"Billing. Your billing records stay on this computer.";

}  // namespace billing::win
