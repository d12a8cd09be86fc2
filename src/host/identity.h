#pragma once
// Who the program is and the fixed texts both desktops show alike. Texts that
// name a part only one desktop has live with that desktop's backend.
#include <string_view>

namespace billing {

inline constexpr std::string_view kWindowTitle = "Tavrin Billing Premium";
inline constexpr std::string_view kApplicationName = "Tavrin Billing";
inline constexpr std::string_view kApplicationId = "QUELB.TavrinBilling";
// The one-instance marker; each desktop puts it in its per-session namespace.
inline constexpr std::string_view kInstanceName = "QUELB_TavrinBilling_Native_1";
inline constexpr std::string_view kProfileFolderName = "NativeProfile";

inline constexpr std::string_view kAlreadyOpenInstruction = "Billing is already open";
inline constexpr std::string_view kAlreadyOpenContent = "Switch to the existing Billing window on your taskbar.";
inline constexpr std::string_view kWindowFailedMessage = "App window could not open";
// The library the browser needs beside the program: the runtime loader on
// Windows, the web-process extension on Linux.
inline constexpr std::string_view kLoaderFailedMessage =
    "App runtime loader could not open. Reinstall the official update.";

// Closing first lets the page save what it keeps locally, for at most this long.
inline constexpr std::string_view kFlushScript = "try { if(typeof flushLocal==='function') flushLocal(); } catch(e) {}";
inline constexpr unsigned kCloseTimeoutMs = 1500;

}  // namespace billing
