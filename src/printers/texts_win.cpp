/*
 * Supplies the Windows table of printer sentences: printerTexts() returns one constant table, so
 * every call yields the same reference and nothing is built at run time.
 */
#include "printers/texts.h"

namespace billing {

const PrinterTexts& printerTexts() noexcept {
    // Designated initializers must follow the struct's field order, so a moved field fails to
    // compile instead of shifting a sentence into the wrong slot.
    static constexpr PrinterTexts texts{
        .platform = "windows",
        .unsupportedTransport = "Choose a supported Windows printer connection.",
        .selectInstalled = "Search and select an installed Windows printer.",
        .systemListNote = "Install the Canon Windows driver if your printer is not listed.",
        .defaultPrinterNote = "Windows default printer",
        .installedPrinterNote = "Installed Windows printer",
        .unpairedNote = "Pair in Windows Bluetooth settings first",
        .listTooLarge = "The Windows printer list is too large.",
        .listUnavailable = "Windows printer list is unavailable. Check printer settings.",
        .cannotOpen = "Windows could not open this printer.",
        .spoolerRejected = "The Windows spooler rejected this receipt.",
        .jobsNote = "Open Windows printer settings to view spooler and paper status.",
    };
    return texts;
}

}  // namespace billing
