// The bridge dispatcher as the page meets it: any sender, any text. Checked
// against a model of the protocol: who is heard, which requests get exactly
// one reply, what an event carries, that everything sent is well-formed
// JSON in UTF-8, and that no link outside the allowed prefixes (or holding a
// control character) reaches the desktop.
#include <stdexcept>
#include <string>

#include "bridge/dispatcher.h"
#include "content/assets.h"
#include "documents/links.h"
#include "fuzz/fuzz_support.h"
#include "support/fake_host.h"
#include "util/text.h"

namespace {

using billing::Host;
using billing::Json;
using billing::fuzz::require;

// Page-chosen bytes, not necessarily UTF-8, from a Base64 member.
std::string bytesFrom(const Json& request) {
    // An absent "b64" member decodes as empty text. Anything decodeBase64 throws leaves the
    // handler and reaches the dispatcher.
    const billing::Bytes bytes = billing::decodeBase64(request.value("b64", std::string()));
    return std::string(bytes.begin(), bytes.end());
}

// The handlers cover a JSON echo, a failure whose message holds page-chosen bytes, a result
// holding such bytes, and the real openExternal handler. These are what the model below checks the
// replies against.
void registerHandlers(billing::Dispatcher& dispatcher) {
    dispatcher.registerHandler("echo", [](const Json& request, Host&) { return request.value("say", Json()); });
    dispatcher.registerHandler("fail", [](const Json& request, Host&) -> Json {
        throw std::runtime_error(bytesFrom(request));
    });
    dispatcher.registerHandler("text", [](const Json& request, Host&) -> Json { return bytesFrom(request); });
    dispatcher.registerHandler("openExternal", &billing::handleOpenExternal);
    // Like a printer worker: copy the request, answer once.
    dispatcher.setPrinterHandler([](const Json& request, Host& host) {
        // The request is copied first and only the copy is read, as a worker that outlives the
        // message would do.
        const Json copy = request;
        const std::string action = copy.at("action").get<std::string>();
        if (action == "throw") throw std::runtime_error(bytesFrom(copy));
        // The result counts the members of the copy. The error text is used only when the action
        // is "fail" and is empty otherwise. A missing or non-string "action" makes at() or get()
        // throw before any result is posted.
        billing::postPrinterResult(host, copy, Json{{"copied", copy.size()}}, action == "fail" ? bytesFrom(copy) : "");
    });
}

// True for C0 controls and DEL, for C1 controls encoded as C2 80–9F, and for U+2028 and U+2029
// encoded as E2 80 A8 and E2 80 A9.
bool holdsControl(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        // Past the end next is 0, so a trailing C2 alone is not counted as a C1 control.
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c == 0xC2 && next >= 0x80 && next <= 0x9F) return true;  // C1 controls
        if (text.substr(i, 3) == "\xE2\x80\xA8" || text.substr(i, 3) == "\xE2\x80\xA9") return true;
    }
    return false;
}

}  // namespace

// The first byte chooses the sender: bit 0 is the main-frame flag and the other bits index the
// five sources modulo 5. For example, 0x07 gives a main frame and index (7>>1)%5 = 3, the asset
// prefix. The remaining bytes are the message.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string start(billing::startUrl());
    const std::string sources[] = {start, start + "#/bills", start + "?x", std::string(billing::assetPrefix()),
                                   "data:text/html,x"};
    const std::string& source = sources[(data[0] >> 1) % std::size(sources)];
    const bool mainFrame = (data[0] & 1) != 0;
    const std::string_view text = billing::fuzz::asText(data + 1, size - 1);

    billing::test::FakeHost host;
    billing::Dispatcher dispatcher(host);
    registerHandlers(dispatcher);
    dispatcher.handleWebMessage(source, mainFrame, text);

    // These checks hold for every input, heard or not, before the model decides what should have
    // been sent.
    for (const std::string& posted : host.posted) {
        require(billing::fuzz::isUtf8(posted), "what reaches the page is UTF-8", text);
        const Json value = billing::parseJson(posted);
        require(value.is_object(), "what reaches the page is an object", text);
        // Re-serialising the parsed value must reproduce the posted text exactly, so the host only
        // receives the canonical wire form.
        require(billing::wireForm(value) == posted, "what reaches the page is in wire form", text);
    }
    for (const auto& dialog : host.dialogs) {
        require(billing::fuzz::isUtf8(dialog.second), "dialog texts are UTF-8", text);
    }
    for (const std::string& uri : host.opened) {
        bool allowed = false;
        for (std::string_view prefix : billing::allowedLinkPrefixes()) allowed = allowed || uri.starts_with(prefix);
        require(allowed && !holdsControl(uri), "only allowed links without control characters are opened", text);
    }

    // The model: who is heard, and what they get.
    const bool heard = mainFrame && (source == start || source.starts_with(start + "#"));
    // parsed starts equal to heard, so an unheard message skips parsing and ends in the branch
    // that expects silence.
    Json request;
    bool parsed = heard;
    if (heard) {
        try {
            request = billing::parseJson(text);
        } catch (const std::exception&) {
            parsed = false;
        }
    }
    const bool isObject = parsed && request.is_object();
    // "op" may be absent, but when it is present and not a string the message counts as
    // unreadable.
    const bool opReadable = isObject && (!request.contains("op") || request.at("op").is_string());
    if (!opReadable) {
        require(host.posted.empty() && host.dialogs.empty(), "unheard or unreadable messages get nothing", text);
        return 0;
    }
    // An absent "op" reads as the empty string, so only an explicit "printer" takes this branch.
    if (request.value("op", std::string()) == "printer") {
        require(host.posted.size() + host.dialogs.size() <= 1, "a printer request is answered at most once", text);
        const auto id = request.find("printerId");
        // An accepted printer id is absent, an unsigned number, or an integer equal to zero.
        // Negative, fractional and non-number ids are refused through the dialog.
        const bool validId =
            id == request.end() || id->is_number_unsigned() || (id->is_number_integer() && *id == 0);
        if (!validId) {
            require(host.posted.empty() && host.dialogs.size() == 1 &&
                        host.dialogs[0].second == billing::kInvalidPrinterRequestMessage,
                    "an invalid printer id is refused in the attention dialog", text);
        }
        // A missing id or id 0 names no printer, so no event may be posted for it.
        const bool named = validId && id != request.end() && id->get<std::uint64_t>() != 0;
        require(named || host.posted.empty(), "no event without a printer id", text);
        if (!host.posted.empty()) {
            // Only the first post is checked, because the check above allows at most one reply.
            const Json event = Json::parse(host.posted[0]);
            require(event["event"] == "printer-result" && event["printerId"] == *id,
                    "an event names the request's printer", text);
            // When "ok" is true there must be a "result" and no "error"; when it is false it is
            // the reverse.
            require(event["ok"].is_boolean() && event.contains("result") == event["ok"].get<bool>() &&
                        event.contains("error") != event["ok"].get<bool>(),
                    "an event holds a result or an error", text);
        }
        return 0;
    }
    const auto id = request.find("id");
    // A negative, fractional or non-number id, or none at all, gets neither a reply nor a dialog.
    if (id == request.end() || !id->is_number_unsigned()) {
        require(host.posted.empty() && host.dialogs.empty(), "no reply without a valid id", text);
        return 0;
    }
    require(host.posted.size() == 1 && host.dialogs.empty(), "a request with a valid id gets exactly one reply", text);
    const Json reply = Json::parse(host.posted[0]);
    require(reply["id"] == *id, "the reply echoes the id", text);
    // The size of 3 rules out any member besides id, ok, and one of result or error.
    require(reply["ok"].is_boolean() && reply.contains("result") == reply["ok"].get<bool>() &&
                reply.contains("error") != reply["ok"].get<bool>() && reply.size() == 3,
            "a reply holds id, ok and a result or an error", text);
    return 0;
}
