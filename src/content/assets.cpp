#include "content/assets.h"

#include <string>

#include "util/text.h"

namespace billing {

namespace {

constexpr std::string_view kScriptType = "application/javascript; charset=utf-8";
constexpr std::string_view kStyleType = "text/css; charset=utf-8";
constexpr std::string_view kPageType = "text/html; charset=utf-8";
constexpr std::string_view kBlockedType = "text/plain";

std::string headerText(std::string_view contentType) {
    std::string headers = "Content-Type: ";
    headers += contentType;
    headers += "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer";
    return headers;
}

std::string_view contentTypeOf(std::string_view name) {
    if (name.ends_with(".js")) return kScriptType;
    if (name.ends_with(".css")) return kStyleType;
    return kPageType;
}

// `rest` is the address after the asset prefix. Only the fragment is dropped:
// a query, percent escapes and dot segments stay part of the name, so nothing
// but an exact member name is ever served.
AssetAnswer serveName(const AppContent& content, std::string_view rest) {
    const std::string_view name = rest.substr(0, rest.find('#'));
    if (name.empty()) return blockedAnswer();
    // Members besides the required ones are not checked at load; one that is
    // not text has nothing to serve.
    const std::string* text = assetText(content, name);
    if (text == nullptr) return blockedAnswer();

    const std::string_view type = contentTypeOf(name);
    return AssetAnswer{200, "OK", type, headerText(type), *text};
}

// The origin constants are ASCII, so comparing unit by unit is exact.
bool startsWithAscii(std::u16string_view text, std::string_view ascii) {
    if (text.size() < ascii.size()) return false;
    for (std::size_t i = 0; i < ascii.size(); ++i) {
        if (text[i] != static_cast<char16_t>(static_cast<unsigned char>(ascii[i]))) return false;
    }
    return true;
}

}  // namespace

bool isAppUrl(std::string_view address) {
    const std::string_view start = startUrl();
    return address.starts_with(start) && (address.size() == start.size() || address[start.size()] == '#');
}

bool isAppUrl(std::u16string_view address) {
    const std::string_view start = startUrl();
    return startsWithAscii(address, start) && (address.size() == start.size() || address[start.size()] == u'#');
}

AssetAnswer blockedAnswer() { return AssetAnswer{403, "Blocked", kBlockedType, headerText(kBlockedType), {}}; }

AssetAnswer answerAssetRequest(const AppContent& content, std::string_view address, std::string_view method) {
    const std::string_view prefix = assetPrefix();
    if (!address.starts_with(prefix) || method != "GET") return blockedAnswer();
    return serveName(content, address.substr(prefix.size()));
}

AssetAnswer answerAssetRequest(const AppContent& content, std::u16string_view address,
                               std::u16string_view method) {
    const std::string_view prefix = assetPrefix();
    if (!startsWithAscii(address, prefix) || method != u"GET") return blockedAnswer();
    return serveName(content, wideToUtf8(address.substr(prefix.size())));
}

}  // namespace billing
