#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/protocol.h"
#include "desktop/host.h"

namespace billing {

inline constexpr std::size_t kMaxExportBase64Chars = 35'000'000;
inline constexpr std::size_t kMaxSuggestedNameUnits = 180;      // UTF-16 code units
inline constexpr std::size_t kSaveDialogPathCapacity = 32'768;  // UTF-16 code units, with the terminating zero
inline constexpr std::string_view kDefaultExportName = "Billing-export.json";

// The name offered in the Save As dialog: each of / \ : * ? " < > | becomes
// "_", nothing else changes, and the result is cut to its first 180 UTF-16
// code units, one fewer when the 180th would be the first half of a pair.
std::string cleanSuggestedName(std::string_view name);

// The "saveDocument" request: {"saved": true} once the chosen file holds the
// bytes, {"cancelled": true} when no file was chosen.
Json saveDocument(const Json& request, Host& host);

// Windows body (save_dialog_win.cpp): GetSaveFileNameW owned by `ownerWindow`
// (an HWND) with `suggestedName` already cleaned; nothing when the user
// cancelled or the dialog failed.
std::optional<std::filesystem::path> showSaveDialog(void* ownerWindow, std::string_view suggestedName);

}  // namespace billing
