#pragma once
#include <string_view>

namespace billing {

// The document printing sentences that name the desktop's own parts. Windows
// names its print dialog, its spooler and the WebView2 runtime; Linux says the
// same about its own counterparts. One table per platform (texts_linux.cpp,
// texts_win.cpp).
struct DocumentTexts {
    std::string_view viewNotOpened;       // "Print preview could not open. Update Microsoft WebView2 Runtime and retry."
    std::string_view printingUnavailable;  // "Update Microsoft WebView2 Runtime to use printing."
    std::string_view dialogNotOpened;     // "The Windows print dialog could not open. Check printer settings."
    std::string_view silentUnavailable;   // "Update WebView2 to print to a selected printer."
    std::string_view printerChoiceUnavailable;  // "Update WebView2 or enable the Windows system print dialog."
    std::string_view submissionRefused;   // "Windows could not submit the print job. Check the printer before retrying."
};

const DocumentTexts& documentTexts() noexcept;

}  // namespace billing
