#include "printers/texts.h"

namespace billing {

// Linux has no single "Windows" to point at: the sentences name the
// system's own printer queues (CUPS), its settings and its Bluetooth.
const PrinterTexts& printerTexts() noexcept {
    static constexpr PrinterTexts texts{
        .platform = "linux",
        .unsupportedTransport = "Choose a supported printer connection.",
        .selectInstalled = "Search and select an installed printer.",
        .systemListNote = "Install the Canon driver in the system's printer settings if your printer is not listed.",
        .defaultPrinterNote = "System default printer",
        .installedPrinterNote = "Installed system printer",
        .unpairedNote = "Pair in the system's Bluetooth settings first",
        .listTooLarge = "The system printer list is too large.",
        .listUnavailable = "The system printer list is unavailable. Check printer settings.",
        .cannotOpen = "The system could not open this printer.",
        .spoolerRejected = "The system print queue rejected this receipt.",
        .jobsNote = "Open the system's printer settings to view queue and paper status.",
    };
    return texts;
}

}  // namespace billing
