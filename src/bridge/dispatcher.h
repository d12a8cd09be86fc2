#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "bridge/protocol.h"

namespace billing {

inline constexpr std::size_t kMaxMessageBytes = 36'000'000;
inline constexpr std::string_view kUnknownRequestMessage = "Unknown native request.";
// A printer request whose "printerId" is not a JSON number without sign,
// fraction or exponent: no event could be addressed to it, so it is refused
// before any work and the refusal goes to the attention dialog.
inline constexpr std::string_view kInvalidPrinterRequestMessage = "Invalid printer request.";

// Routes each page request by its "op" and answers it. Kinds without a
// handler are answered "Unknown native request."; plugging a kind in is one
// registerHandler call.
class Dispatcher {
public:
    // A request handler returns the reply's "result" or raises its failure.
    using Handler = std::function<Json(const Json& request, Host& host)>;
    // Printer requests are answered by printer-result events, never a reply.
    using PrinterHandler = std::function<void(const Json& request, Host& host)>;

    explicit Dispatcher(Host& host) : host_(host) {}

    void registerHandler(std::string op, Handler handler);
    void setPrinterHandler(PrinterHandler handler);

    // One message from the page: the sending frame's address, whether that
    // frame is the top frame, and the message as JSON text (UTF-8). Text that
    // does not parse (nesting deeper than kMaxJsonDepth included) gets no
    // answer; every request with a valid "id" gets exactly one reply.
    void handleWebMessage(std::string_view sourceUri, bool mainFrame, std::string_view text);

private:
    void handleRequest(std::string_view text);

    Host& host_;
    std::map<std::string, Handler, std::less<>> handlers_;
    PrinterHandler printerHandler_;
};

}  // namespace billing
