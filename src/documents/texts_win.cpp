/*
 * Supplies the Windows table of document printing sentences, which point the user at the WebView2
 * runtime, the Windows print dialog and Windows print job submission.
 */
#include "documents/texts.h"

namespace billing {

const DocumentTexts& documentTexts() noexcept {
    // A static constant table, so the returned reference stays valid for the whole process.
    static constexpr DocumentTexts texts{
        .viewNotOpened = "Print preview could not open. Update Microsoft WebView2 Runtime and retry.",
        .printingUnavailable = "Update Microsoft WebView2 Runtime to use printing.",
        .dialogNotOpened = "The Windows print dialog could not open. Check printer settings.",
        .silentUnavailable = "Update WebView2 to print to a selected printer.",
        .printerChoiceUnavailable = "Update WebView2 or enable the Windows system print dialog.",
        .submissionRefused = "Windows could not submit the print job. Check the printer before retrying.",
    };
    return texts;
}

}  // namespace billing
