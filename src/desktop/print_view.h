#pragma once
#include <functional>
#include <memory>
#include <string>

namespace billing {

// One page set-up for a silent print, already resolved by the document
// printer into plain numbers: the backend only translates them.
struct PrintSettings {
    bool landscape = false;
    double marginMm = 5;                       // the same on all four sides, 0..15
    double marginInches = 5 / 25.4;            // marginMm / 25.4
    double pageWidthMm = 210;                  // 58, 80 or 210
    double pageWidthInches = 210 / 25.4;
    double pageHeightMm = 297;                 // always
    double pageHeightInches = 11.692913385826772;
    int copies = 1;                            // 1..9
    std::string printerName;                   // UTF-8; empty: the desktop's default printer
    bool colour = false;                       // false: greyscale
    bool printBackgrounds = true;
    bool printHeaderAndFooter = false;
};

// How a silent print ended, as the print engine reports it.
enum class PrintOutcome {
    succeeded,
    printerUnavailable,  // the printer is missing, stopped or refuses jobs
    failed,              // anything else, including an error with a "succeeded" status
};

// What the view offers for printing without a dialog.
enum class SilentPrinting {
    unavailable,           // cannot print without a dialog at all
    withoutPrinterChoice,  // only to the default printer, one copy, no colour choice
    full,
};

// How a silent print request was taken.
enum class PrintSubmission {
    submitted,           // `finished` will be called once
    settingsNotCreated,  // the engine could not build its settings object
    refused,             // the engine refused the job
};

// A hidden second browser view that holds one document for printing: scripts
// and page messages off, every request it makes answered "blocked", so it
// shows nothing but the HTML it was given. Never shown on screen.
//
// UI thread only. The callbacks given to it run on the UI thread, never
// from inside the call that registers them, never after close(), and never
// raise (the document printer catches everything inside them).
class PrintView {
public:
    virtual ~PrintView() = default;

    // Starts loading `html` (UTF-8) as the view's document. False when the
    // view would not take it. Otherwise `loaded` is called when a load
    // completes, true on success; it may be called more than once.
    virtual bool loadHtml(const std::string& html, std::function<void(bool success)> loaded) = 0;

    // Whether the loaded view can print at all (dialog or silent).
    virtual bool canPrint() = 0;

    // Opens the desktop's print dialog on the document, modal to the main
    // window, and returns at once; false when it could not open. What the
    // user does there is not reported.
    virtual bool showPrintDialog() = 0;

    virtual SilentPrinting silentPrinting() = 0;

    // Prints without a dialog. Under SilentPrinting::withoutPrinterChoice the
    // printer name, copies and colour are ignored.
    virtual PrintSubmission print(const PrintSettings& settings, std::function<void(PrintOutcome)> finished) = 0;

    // Releases the view; no callback runs afterwards. Idempotent. May be
    // called from inside one of this view's own callbacks (the document
    // printer closes the view when its print has finished); the object itself
    // is destroyed only later, outside its callbacks.
    virtual void close() noexcept = 0;
};

// Called once with the new view, or with nothing when it could not be created.
using PrintViewCreated = std::function<void(std::unique_ptr<PrintView>)>;

}  // namespace billing
