#include "printers/jobs.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "bridge/dispatcher.h"
#include "desktop/worker.h"
#include "printers/config.h"
#include "printers/texts.h"
#include "util/failure.h"
#include "util/text.h"

namespace billing {
namespace {

constexpr std::string_view kUnknownSettingsPage = "Unknown printer settings page.";
constexpr std::string_view kInvalidPrintJob = "Invalid print job.";
constexpr std::string_view kJobAlreadyAttempted =
    "This job was already attempted. Check the printer before making another copy.";
constexpr std::string_view kUnknownPrinterAction = "Unknown printer action.";
constexpr std::string_view kReceiptTooLarge = "Receipt is too large. Use System print instead.";
// Nothing was sent: the worker that would have talked to the printer never started.
constexpr std::string_view kWorkerNotStarted = "Printing could not start. Close other programs and try again.";
constexpr std::string_view kUnexpectedFailure = "Printer work failed unexpectedly. Check the printer before retrying.";

std::string actionOf(const Json& request) { return request.value("action", std::string()); }

// Never raises: the text is only for the one event of a worker.
bool isPrintAction(const Json& request) noexcept {
    const auto found = request.find("action");
    return found != request.end() && found->is_string() && found->get_ref<const std::string&>() == "print";
}

// The printerId the page will match the event by; a value the JSON library
// cannot read as one still gets its event, addressed to no printer.
std::uint64_t eventPrinterId(const Json& request) noexcept {
    try {
        return printerIdOf(request);
    } catch (...) {
        return 0;
    }
}

// The event text of a failed worker, built so that it cannot fail in turn:
// the event carries an error text that is not UTF-8 with replacement
// characters, and should the wire form still fail, a fixed sentence stands in.
std::string failureEventText(std::uint64_t printerId, bool isPrint, std::string_view message) noexcept {
    try {
        std::string error = isPrint ? std::string(kPrintUnconfirmedPrefix) : std::string();
        const Json addressee = {{"printerId", printerId}};
        try {
            return wireForm(printerResultEvent(addressee, nullptr, error + std::string(message)));
        } catch (const std::exception&) {
            return wireForm(printerResultEvent(addressee, nullptr, error + std::string(kUnexpectedFailure)));
        }
    } catch (...) {
        return {};  // out of memory: there is nothing left to say it with
    }
}

std::optional<SettingsPage> settingsPageOf(std::string_view kind) {
    if (kind == "printing") return SettingsPage::printing;
    if (kind == "bluetooth") return SettingsPage::bluetooth;
    if (kind == "wifi") return SettingsPage::wifi;
    return std::nullopt;
}

Json openedResult() { return {{"status", "opened"}}; }

}  // namespace

bool isValidPrintJobId(std::string_view job) noexcept {
    if (job.size() < 16 || job.size() > 80) return false;
    return job.find_first_not_of(kPrintJobIdAlphabet) == std::string_view::npos;
}

void PrinterJobs::handlePrinterRequest(const Json& request, Host& host) {
    const auto action = actionOf(request);
    const PrinterTexts& texts = printerTexts();

    if (action == "info") {
        postPrinterResult(host, request,
                          {{"platform", texts.platform}, {"system", true}, {"bluetooth", true}, {"tcp", true},
                           {"usb", false}},
                          {});
        return;
    }
    if (action == "settings") {
        const auto page = settingsPageOf(request.value("kind", std::string()));
        if (!page) fail(kUnknownSettingsPage);
        platform_.openSettings(*page, host);
        postPrinterResult(host, request, openedResult(), {});
        return;
    }
    if (action == "jobs") {
        const bool busy = documents_.busy && documents_.busy();
        postPrinterResult(host, request, {{"status", busy ? "preparing" : "idle"}, {"note", texts.jobsNote}}, {});
        return;
    }
    if (action == "print") {
        // The job is recorded before anything else can fail, so the same
        // receipt is never attempted twice, whatever becomes of this one.
        const auto job = request.value("job", std::string());
        if (!isValidPrintJobId(job)) fail(kInvalidPrintJob);
        if (!attemptedPrintJobs_.insert(job).second) fail(kJobAlreadyAttempted);
        attemptOrder_.push_back(job);
        if (attemptedPrintJobs_.size() > kMaxAttemptedPrintJobs) {
            // The oldest goes. Forgetting the smallest in byte order would keep
            // the largest random ids for ever and forget most recent jobs at
            // once, so a retried recent receipt could print twice.
            attemptedPrintJobs_.erase(attemptOrder_.front());
            attemptOrder_.pop_front();
        }
        if (request.at("config").value("transport", std::string()) == "system") {
            if (!documents_.systemPrint) fail(kUnknownRequestMessage);
            documents_.systemPrint(request, host);
            return;
        }
    }
    if (action != "scan" && action != "connect" && action != "print") fail(kUnknownPrinterAction);
    if (action == "connect") {
        const Json& config = request.at("config");
        if (config.value("transport", std::string()) == "system") {
            const auto target = config.value("target", std::string());
            if (!target.empty() && !isInstalledWindowsPrinter(platform_, target)) fail(texts.selectInstalled);
            platform_.openSettings(SettingsPage::printing, host);
            postPrinterResult(host, request, openedResult(), {});
            return;
        }
    }
    dispatchPrinter(request, host.outbox(), platform_);
}

void dispatchPrinter(Json request, Outbox& outbox, PrinterPlatform& platform) {
    const std::uint64_t printerId = eventPrinterId(request);
    try {
        startDetachedWorker([owned = std::move(request), &outbox, &platform]() noexcept {
            runPrinterWorker(owned, outbox, platform);
        });
    } catch (const std::exception&) {
        // No thread (the process is out of threads or memory): the page
        // still gets the request's one answer, and it is an honest one.
        const auto text = failureEventText(printerId, false, kWorkerNotStarted);
        if (!text.empty()) outbox.post(text);
    }
}

void runPrinterWorker(const Json& request, Outbox& outbox, PrinterPlatform& platform) noexcept {
    const std::uint64_t printerId = eventPrinterId(request);
    std::string text;
    try {
        Json result;
        if (actionOf(request) == "scan") {
            result = request.value("transport", std::string()) == "bluetooth" ? scanBluetoothPrinters(platform)
                                                                               : listWindowsPrinters(platform);
        } else {
            result = runPrinterJob(request, platform);
        }
        text = wireForm(printerResultEvent(Json{{"printerId", printerId}}, result, {}));
    } catch (const std::exception& e) {
        text = failureEventText(printerId, isPrintAction(request), e.what());
    } catch (...) {
        text = failureEventText(printerId, isPrintAction(request), kUnexpectedFailure);
    }
    if (!text.empty()) outbox.post(std::move(text));
}

Json runPrinterJob(const Json& request, PrinterPlatform& platform) {
    const Json config = request.at("config");
    validatePrinterConfig(config);
    const bool isPrint = actionOf(request) == "print";
    Bytes data;
    int copies = 1;
    if (isPrint) {
        data = decodeBase64(request.value("data", std::string()));
        if (data.size() > kMaxReceiptBytes) fail(kReceiptTooLarge);
        copies = readCopies(config);
    }
    if (config.at("transport").get<std::string>() == "windows-raw") {
        return spoolReceipt(config, data, copies, isPrint, platform.spooler());
    }
    return sendReceiptOverSocket(config, data, copies, isPrint, platform.connector());
}

}  // namespace billing
