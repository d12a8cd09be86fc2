/*
 * Turns replies and printer-result events into wire text and hands them to the page. Printer ids
 * are judged in one place, isPrinterId, and printerIdOf maps anything absent or invalid to 0,
 * which postPrinterResult treats as no printer at all.
 */
#include "bridge/protocol.h"

#include "util/text.h"

namespace billing {

std::string wireForm(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::strict);
}

void postReply(Host& host, const Json& reply) { host.postJsonToPage(wireForm(reply)); }

namespace {

// Parsed text holds a non-negative integer as unsigned; values built in code
// (document printing's own requests) may hold it as a signed integer.
bool isPrinterId(const Json& value) {
    // Example: page text 7 parses as unsigned and passes the first test; a built Json(7) is signed
    // and passes the second; -1 fails both.
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

}  // namespace

bool hasValidPrinterId(const Json& request) {
    const auto id = request.find("printerId");
    return id == request.end() || isPrinterId(*id);
}

std::uint64_t printerIdOf(const Json& request) {
    const auto id = request.find("printerId");
    if (id == request.end() || !isPrinterId(*id)) return 0;
    return id->get<std::uint64_t>();
}

Json printerResultEvent(const Json& request, const Json& result, std::string_view error) {
    Json event = {{"event", "printer-result"}, {"printerId", printerIdOf(request)}, {"ok", error.empty()}};
    if (error.empty()) {
        event["result"] = result;
    } else {
        event["error"] = toValidUtf8(error);
    }
    return event;
}

void postPrinterResult(Host& host, const Json& request, const Json& result, std::string_view error) {
    // An explicit printerId of 0 also lands here, as no printer.
    if (printerIdOf(request) != 0) {
        postReply(host, printerResultEvent(request, result, error));
    } else if (!error.empty()) {
        showAttention(host, toValidUtf8(error));
    }
}

}  // namespace billing
