#include "documents/texts.h"

namespace billing {

// The print view is WebKitGTK's and the dialog and queues are the system's
// (GTK's print dialog, CUPS): the sentences point there instead of at Windows.
const DocumentTexts& documentTexts() noexcept {
    static constexpr DocumentTexts texts{
        .viewNotOpened = "Print preview could not open. Update WebKitGTK and retry.",
        .printingUnavailable = "Update WebKitGTK to use printing.",
        .dialogNotOpened = "The system print dialog could not open. Check printer settings.",
        .silentUnavailable = "Update WebKitGTK to print to a selected printer.",
        .printerChoiceUnavailable = "Update WebKitGTK or enable the system print dialog.",
        .submissionRefused = "The system could not submit the print job. Check the printer before retrying.",
    };
    return texts;
}

}  // namespace billing
