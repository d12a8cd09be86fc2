#include "bridge/dispatcher.h"

#include <exception>
#include <stdexcept>

#include "content/assets.h"
#include "util/text.h"

namespace billing {

namespace {

// A reply that cannot be serialised (a result holding text that is not UTF-8)
// still answers its request: as a failure with the library's reason.
void postOneReply(Host& host, Json& reply) {
    std::string wire;
    try {
        wire = wireForm(reply);
    } catch (const Json::exception& e) {
        reply.erase("result");
        reply["ok"] = false;
        reply["error"] = toValidUtf8(e.what());
        wire = wireForm(reply);
    }
    host.postJsonToPage(std::move(wire));
}

}  // namespace

void Dispatcher::registerHandler(std::string op, Handler handler) {
    handlers_.insert_or_assign(std::move(op), std::move(handler));
}

void Dispatcher::setPrinterHandler(PrinterHandler handler) { printerHandler_ = std::move(handler); }

void Dispatcher::handleWebMessage(std::string_view sourceUri, bool mainFrame, std::string_view text) {
    // Frames inside the page (iframes, srcdoc, data:) share its origin but not its trust.
    if (!mainFrame || !isAppUrl(sourceUri)) return;
    if (text.size() > kMaxMessageBytes) return;
    handleRequest(text);
}

void Dispatcher::handleRequest(std::string_view text) {
    Json reply = Json::object();
    try {
        const Json request = parseJson(text);
        if (request.value("op", std::string()) == "printer") {
            try {
                if (!hasValidPrinterId(request)) throw std::runtime_error(std::string(kInvalidPrinterRequestMessage));
                if (!printerHandler_) throw std::runtime_error(std::string(kUnknownRequestMessage));
                printerHandler_(request, host_);
            } catch (const std::exception& e) {
                postPrinterResult(host_, request, nullptr, e.what());
            }
            return;
        }
        const auto id = request.find("id");
        if (id == request.end() || !id->is_number_unsigned()) return;
        reply["id"] = *id;

        const auto op = request.at("op").get<std::string>();
        const auto handler = handlers_.find(op);
        if (handler == handlers_.end()) {
            // Refused without unwinding: the unknown kind is the cheapest
            // request a page can send, and the one it may send in a loop.
            reply["ok"] = false;
            reply["error"] = std::string(kUnknownRequestMessage);
        } else {
            reply["result"] = handler->second(request, host_);
            reply["ok"] = true;
        }
    } catch (const std::exception& e) {
        // A failure text may carry bytes that are not UTF-8 (a path, a system
        // message); the page still gets its one reply.
        reply.erase("result");
        reply["ok"] = false;
        reply["error"] = toValidUtf8(e.what());
    }
    if (reply.contains("id")) postOneReply(host_, reply);
}

}  // namespace billing
