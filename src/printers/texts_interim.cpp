// Interim copy of the Windows printer texts until the portable printer
// library brings its own table; removed then.
#include "printers/texts.h"

namespace billing {

const PrinterTexts& printerTexts() noexcept {
    static constexpr PrinterTexts texts{
        "windows",
        "Choose a supported Windows printer connection.",
        "Search and select an installed Windows printer.",
        "Install the Canon Windows driver if your printer is not listed.",
        "Windows default printer",
        "Installed Windows printer",
        "Pair in Windows Bluetooth settings first",
        "The Windows printer list is too large.",
        "Windows printer list is unavailable. Check printer settings.",
        "Windows could not open this printer.",
        "The Windows spooler rejected this receipt.",
        "Open Windows printer settings to view spooler and paper status.",
    };
    return texts;
}

}  // namespace billing
