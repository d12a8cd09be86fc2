// Raw receipt jobs on CUPS queues: one job, one document, every copy written
// into it back to back.
#include <algorithm>
#include <string>

#include "printers/cups_spooler.h"

namespace billing {

namespace {

std::string printerUri(std::string_view name) {
    char uri[HTTP_MAX_URI];
    const std::string queue(name);
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     queue.c_str());
    return uri;
}

// Asks the server about the queue without creating a job.
bool acceptsJobs(http_t* http, std::string_view name) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri(name).c_str());
    static const char* const wanted[] = {"printer-is-accepting-jobs"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, wanted);
    ipp_t* response = cupsDoRequest(http, request, "/");
    bool accepting = false;
    if (response != nullptr && ippGetStatusCode(response) <= IPP_STATUS_OK_EVENTS_COMPLETE) {
        ipp_attribute_t* attribute = ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
        accepting = attribute != nullptr && ippGetBoolean(attribute, 0) != 0;
    }
    ippDelete(response);
    return accepting;
}

class CupsSession final : public Spooler::Session {
public:
    CupsSession(CupsConnection http, std::string_view name) : http_(std::move(http)), name_(name) {}
    CupsSession(const CupsSession&) = delete;
    CupsSession& operator=(const CupsSession&) = delete;
    // A job that was started and never confirmed is not left behind.
    ~CupsSession() override { abort(); }

    std::uint32_t startDocument(std::string_view documentName) override {
        const std::string title(documentName);
        const int job = cupsCreateJob(http_.get(), name_.c_str(), title.c_str(), 0, nullptr);
        if (job <= 0) return 0;
        job_ = job;
        if (cupsStartDocument(http_.get(), name_.c_str(), job, title.c_str(), CUPS_FORMAT_RAW, 1) !=
            HTTP_STATUS_CONTINUE) {
            abort();
            return 0;
        }
        return static_cast<std::uint32_t>(job);
    }

    bool write(ByteView bytes) override {
        if (job_ == 0) return false;
        // Nothing to write is written: an empty write would end the
        // document's chunked body early.
        if (bytes.empty()) return true;
        return cupsWriteRequestData(http_.get(), reinterpret_cast<const char*>(bytes.data()), bytes.size()) ==
               HTTP_STATUS_CONTINUE;
    }

    void abort() noexcept override {
        if (job_ == 0) return;
        const int job = job_;
        job_ = 0;
        // The session's own connection may be the one that just broke.
        CupsConnection http;
        if (http) cupsCancelJob2(http.get(), name_.c_str(), job, 0);
    }

    bool endDocument() override {
        if (job_ == 0) return false;
        // A job whose document the server did not confirm would stay held
        // for ever: cancel it.
        if (cupsFinishDocument(http_.get(), name_.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
            abort();
            return false;
        }
        job_ = 0;
        return true;
    }

private:
    CupsConnection http_;
    std::string name_;
    int job_ = 0;  // started and not yet confirmed
};

}  // namespace

bool CupsSpooler::isInstalled(std::string_view name) {
    // The same queues, in the same number, as the list the page picks from.
    const auto records = cupsPrinters();
    const auto listed = std::min(records.size(), kMaxSystemPrinters);
    return std::any_of(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(listed),
                       [&](const SystemPrinterRecord& record) { return record.name == name; });
}

std::unique_ptr<Spooler::Session> CupsSpooler::open(std::string_view name) {
    CupsConnection http;
    if (!http || !acceptsJobs(http.get(), name)) return nullptr;
    return std::make_unique<CupsSession>(std::move(http), name);
}

}  // namespace billing
