#include "documents/print.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

#include "documents/texts.h"
#include "printers/config.h"
#include "util/failure.h"

namespace billing {
namespace {

constexpr std::string_view kBusy = "A print document is already being prepared. Finish it before printing again.";
constexpr std::string_view kTooLarge = "Print document is too large. Print a smaller report.";
constexpr std::string_view kNotInstalled = "This printer is no longer installed. Search and select it again.";
constexpr std::string_view kViewNotStarted = "Print preview could not start.";
constexpr std::string_view kNotPrepared = "Print preview could not be prepared.";
constexpr std::string_view kNotLoaded = "Print preview did not load. Your saved bill is retained.";
constexpr std::string_view kSettingsNotCreated = "Print settings could not be created.";
constexpr std::string_view kPrinterUnavailable = "Printer is unavailable. Check its power, connection and driver.";
constexpr std::string_view kPrintingStopped = "Printing stopped. Check the printer before retrying.";

constexpr double kPageHeightMm = 297;
constexpr double kPageHeightInches = 11.692913385826772;

// A whole number from `key` clamped to lo..hi. Large or fractional values are
// clamped before they are converted, so 1e300 cannot overflow on the way in
// (a fraction is cut towards zero, as the JSON library's own conversion
// does). A value that is not a number raises the library's type error.
std::int64_t readClamped(const Json& config, const char* key, std::int64_t fallback, std::int64_t lo,
                         std::int64_t hi) {
    const auto found = config.find(key);
    if (found == config.end()) return fallback;
    const Json& value = *found;
    if (value.is_number_unsigned()) {
        return static_cast<std::int64_t>(std::min(value.get<std::uint64_t>(), static_cast<std::uint64_t>(hi)));
    }
    if (value.is_number_float()) {
        return static_cast<std::int64_t>(std::trunc(std::clamp(value.get<double>(), double(lo), double(hi))));
    }
    return std::clamp(value.get<std::int64_t>(), lo, hi);
}

}  // namespace

PrintSettings resolvePrintSettings(const Json& config, int copies, std::string printerName) {
    PrintSettings settings;
    settings.landscape = config.value("orientation", std::string()) == "landscape";
    const auto margin = readClamped(config, "margin", kDefaultPrintMarginMm, 0, kMaxPrintMarginMm);
    settings.marginMm = static_cast<double>(margin);
    settings.marginInches = settings.marginMm / kMillimetresPerInch;
    const auto paper = config.value("paper", std::string("A4"));
    settings.pageWidthMm = paper == "58" ? 58 : paper == "80" ? 80 : 210;
    settings.pageWidthInches = settings.pageWidthMm / kMillimetresPerInch;
    settings.pageHeightMm = kPageHeightMm;
    settings.pageHeightInches = kPageHeightInches;
    settings.copies = copies;
    settings.printerName = std::move(printerName);
    // The key is spelled "colour", the value that selects colour "color".
    settings.colour = config.value("colour", std::string()) == "color";
    settings.printBackgrounds = true;
    settings.printHeaderAndFooter = false;
    return settings;
}

// What a document's callbacks hold, copied from the request once.
struct DocumentPrinter::Job {
    Json request;
    Json config;
    std::string html;
    int copies = 1;
    std::string target;
    // One per print view: however many loads complete, one print.
    std::shared_ptr<bool> handled = std::make_shared<bool>(false);
};

DocumentPrinter::DocumentPrinter(Host& host, PrinterCheck isInstalledPrinter)
    : host_(host), isInstalledPrinter_(std::move(isInstalledPrinter)), self_(std::make_shared<DocumentPrinter*>(this)) {}

DocumentPrinter::~DocumentPrinter() {
    self_.reset();
    if (printController_) printController_->close();
}

void DocumentPrinter::report(const Json& request, const Json& result, std::string_view message) noexcept {
    try {
        postPrinterResult(host_, request, result, message);
    } catch (const std::exception& e) {
        // A request whose printer id is not a number cannot be answered by
        // event; the user still learns what happened.
        try {
            showAttention(host_, message.empty() ? std::string_view(e.what()) : message);
        } catch (...) {
        }
    } catch (...) {
    }
}

void DocumentPrinter::fail(const Json& request, std::string_view message) noexcept {
    busy_ = false;
    report(request, nullptr, message);
}

template <class Body>
void DocumentPrinter::guardedCallback(const Json& request, Body&& body) noexcept {
    ++callbackDepth_;
    // A setting of the wrong type is only read here, after the view exists;
    // leaving the busy flag set would refuse every later print until restart.
    try {
        body();
    } catch (const std::exception& e) {
        fail(request, e.what());
    } catch (...) {
        fail(request, kPrintingStopped);
    }
    if (--callbackDepth_ == 0) closedViews_.clear();
}

void DocumentPrinter::closePrintView() noexcept {
    if (printController_) {
        printController_->close();
        try {
            closedViews_.push_back(std::move(printController_));
        } catch (...) {
            // Out of memory: the closed view is destroyed now instead.
        }
        printController_.reset();
    }
    if (callbackDepth_ == 0) closedViews_.clear();
}

void DocumentPrinter::systemPrint(const Json& request) noexcept {
    if (busy_) {
        // The earlier document carries on; the flag stays set.
        report(request, nullptr, kBusy);
        return;
    }
    guardedCallback(request, [&] {
        auto job = std::make_shared<Job>();
        job->request = request;
        job->html = request.at("html").get<std::string>();
        if (job->html.empty() || job->html.size() > kMaxPrintDocumentBytes) billing::fail(kTooLarge);
        job->config = request.value("config", Json::object());
        job->copies = readCopies(job->config);
        job->target = job->config.value("target", std::string());
        if (!job->target.empty() && !isInstalledPrinter_(job->target)) billing::fail(kNotInstalled);

        busy_ = true;
        closePrintView();
        std::weak_ptr<DocumentPrinter*> self = self_;
        const bool started = host_.createPrintView([self, job](std::unique_ptr<PrintView> view) {
            if (const auto printer = self.lock()) (*printer)->onViewCreated(job, std::move(view));
        });
        if (!started) fail(request, kViewNotStarted);
    });
}

void DocumentPrinter::onViewCreated(const std::shared_ptr<const Job>& job, std::unique_ptr<PrintView> view) {
    guardedCallback(job->request, [&] {
        if (!view) {
            fail(job->request, documentTexts().viewNotOpened);
            return;
        }
        printController_ = std::move(view);
        std::weak_ptr<DocumentPrinter*> self = self_;
        const bool loading = printController_->loadHtml(job->html, [self, job](bool success) {
            if (const auto printer = self.lock()) (*printer)->onLoaded(job, success);
        });
        // The view stays until the next document or the window's end.
        if (!loading) fail(job->request, kNotPrepared);
    });
}

void DocumentPrinter::onLoaded(const std::shared_ptr<const Job>& job, bool success) {
    if (*job->handled) return;
    *job->handled = true;
    guardedCallback(job->request, [&] {
        PrintView* view = printController_.get();
        if (!success || view == nullptr) {
            fail(job->request, kNotLoaded);
            return;
        }
        if (!view->canPrint()) {
            fail(job->request, documentTexts().printingUnavailable);
            return;
        }
        if (job->config.value("showDialog", true)) {
            // The dialog belongs to the user now: another document may start.
            const bool opened = view->showPrintDialog();
            busy_ = false;
            if (opened) {
                report(job->request, Json{{"status", "dialog-open"}}, {});
            } else {
                report(job->request, nullptr, documentTexts().dialogNotOpened);
            }
            return;
        }
        const SilentPrinting silent = view->silentPrinting();
        if (silent == SilentPrinting::unavailable) {
            fail(job->request, documentTexts().silentUnavailable);
            return;
        }
        const PrintSettings settings = resolvePrintSettings(job->config, job->copies, job->target);
        if (silent == SilentPrinting::withoutPrinterChoice && (!job->target.empty() || job->copies != 1)) {
            fail(job->request, documentTexts().printerChoiceUnavailable);
            return;
        }
        std::weak_ptr<DocumentPrinter*> self = self_;
        const PrintSubmission submission = view->print(settings, [self, job](PrintOutcome outcome) {
            if (const auto printer = self.lock()) (*printer)->onPrinted(job, outcome);
        });
        if (submission == PrintSubmission::settingsNotCreated) fail(job->request, kSettingsNotCreated);
        if (submission == PrintSubmission::refused) fail(job->request, documentTexts().submissionRefused);
        // Submitted: busy until the print has finished.
    });
}

void DocumentPrinter::onPrinted(const std::shared_ptr<const Job>& job, PrintOutcome outcome) {
    guardedCallback(job->request, [&] {
        busy_ = false;
        const std::string_view message = outcome == PrintOutcome::succeeded            ? std::string_view()
                                         : outcome == PrintOutcome::printerUnavailable ? kPrinterUnavailable
                                                                                       : kPrintingStopped;
        // Closed before the report: a failure shows the attention dialog,
        // whose loop may let the next document start, and that document's
        // view must not be the one closed here.
        closePrintView();
        report(job->request, Json{{"status", "queued"}}, message);
    });
}

Json DocumentPrinter::printDocument(const Json& request) {
    Json printRequest = {
        {"printerId", 0},
        {"html", request.at("html").get<std::string>()},
        {"config", {{"transport", "system"}, {"showDialog", true}, {"copies", 1}, {"paper", "A4"}}},
    };
    systemPrint(printRequest);
    return Json{{"ok", true}};
}

}  // namespace billing
