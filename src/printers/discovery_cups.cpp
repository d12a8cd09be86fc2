// The CUPS queues, for the system printer list and the installed check.
#include <set>
#include <stdexcept>
#include <string>

#include "printers/cups_spooler.h"
#include "printers/texts.h"

namespace billing {

namespace {

// A server that does not answer within this long is taken as gone.
constexpr int kConnectMilliseconds = 8000;
constexpr double kRequestSeconds = 30.0;

int giveUp(http_t*, void*) { return 0; }

struct Destinations {
    int count = 0;
    cups_dest_t* list = nullptr;
    ~Destinations() { cupsFreeDests(count, list); }
};

}  // namespace

CupsConnection::CupsConnection() {
    // Read the server from the environment afresh: this thread may have
    // asked before, and the setting may have changed since.
    cupsSetServer(nullptr);
    http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectMilliseconds,
                         nullptr);
    if (http_ != nullptr) httpSetTimeout(http_, kRequestSeconds, giveUp, nullptr);
}

CupsConnection::~CupsConnection() {
    if (http_ != nullptr) httpClose(http_);
}

std::vector<SystemPrinterRecord> cupsPrinters() {
    CupsConnection http;
    if (!http) throw std::runtime_error(std::string(printerTexts().listUnavailable));
    Destinations dests;
    dests.count = cupsGetDests2(http.get(), &dests.list);
    if (dests.count <= 0) {
        // "Not found" is the server's answer for no queues at all; anything
        // else means the list could not be read.
        const ipp_status_t status = cupsLastError();
        if (status >= IPP_STATUS_ERROR_BAD_REQUEST && status != IPP_STATUS_ERROR_NOT_FOUND)
            throw std::runtime_error(std::string(printerTexts().listUnavailable));
        return {};
    }
    // An instance ("Queue/draft") is a set of saved options, not a printer of
    // its own; when the user made one the default, its queue is the default.
    std::set<std::string, std::less<>> defaultQueues;
    for (int i = 0; i < dests.count; ++i)
        if (dests.list[i].is_default) defaultQueues.insert(dests.list[i].name);
    std::vector<SystemPrinterRecord> records;
    for (int i = 0; i < dests.count; ++i) {
        const cups_dest_t& dest = dests.list[i];
        if (dest.instance != nullptr) continue;
        records.push_back({dest.name, defaultQueues.contains(std::string_view(dest.name))});
    }
    return records;
}

}  // namespace billing
