#pragma once
#include <string_view>

namespace billing {

// The printer sentences that name the desktop's own parts. Windows names its
// printers, Bluetooth settings and drivers; Linux says the same about its own
// counterparts. One table per platform (texts_linux.cpp, texts_win.cpp).
struct PrinterTexts {
    std::string_view platform;             // "info" result: "windows" or "linux"
    std::string_view unsupportedTransport;  // "Choose a supported Windows printer connection."
    std::string_view selectInstalled;       // "Search and select an installed Windows printer."
    std::string_view systemListNote;        // "Install the Canon Windows driver if your printer is not listed."
    std::string_view defaultPrinterNote;    // "Windows default printer"
    std::string_view installedPrinterNote;  // "Installed Windows printer"
    std::string_view unpairedNote;          // "Pair in Windows Bluetooth settings first"
    std::string_view listTooLarge;          // "The Windows printer list is too large."
    std::string_view listUnavailable;       // "Windows printer list is unavailable. Check printer settings."
    std::string_view cannotOpen;            // "Windows could not open this printer."
    std::string_view spoolerRejected;       // "The Windows spooler rejected this receipt."
    std::string_view jobsNote;              // "Open Windows printer settings to view spooler and paper status."
};

const PrinterTexts& printerTexts() noexcept;

}  // namespace billing
