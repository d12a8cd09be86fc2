#include "bridge/protocol.h"

namespace billing {

std::string wireForm(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::strict);
}

void postReply(Host& host, const Json& reply) { host.postJsonToPage(wireForm(reply)); }

std::uint64_t printerIdOf(const Json& request) {
    return request.value("printerId", std::uint64_t{0});
}

Json printerResultEvent(const Json& request, const Json& result, std::string_view error) {
    Json event = {{"event", "printer-result"}, {"printerId", printerIdOf(request)}, {"ok", error.empty()}};
    if (error.empty()) {
        event["result"] = result;
    } else {
        event["error"] = error;
    }
    return event;
}

void postPrinterResult(Host& host, const Json& request, const Json& result, std::string_view error) {
    Json event = printerResultEvent(request, result, error);
    if (event["printerId"].get<std::uint64_t>() != 0) {
        postReply(host, event);
    } else if (!error.empty()) {
        showAttention(host, error);
    }
}

}  // namespace billing
