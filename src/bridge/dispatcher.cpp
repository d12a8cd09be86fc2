#include "bridge/dispatcher.h"

#include <exception>

#include "content/assets.h"

namespace billing {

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
        const Json request = Json::parse(text.begin(), text.end(), nullptr, true, false);
        if (request.value("op", std::string()) == "printer") {
            try {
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
        if (handler == handlers_.end()) throw std::runtime_error(std::string(kUnknownRequestMessage));
        reply["result"] = handler->second(request, host_);
        reply["ok"] = true;
    } catch (const std::exception& e) {
        reply.erase("result");
        reply["ok"] = false;
        reply["error"] = e.what();
    }
    if (reply.contains("id")) postReply(host_, reply);
}

}  // namespace billing
