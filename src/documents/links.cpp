#include "documents/links.h"

#include <array>
#include <stdexcept>

#ifndef BILLING_MAKER_SITE
#error "the build defines BILLING_MAKER_SITE"
#endif

namespace billing {

namespace {
constexpr std::string_view kMakerPurchase = BILLING_MAKER_SITE "/buy#";
constexpr std::array<std::string_view, 4> kPrefixes{
    kMakerPurchase,
    "https://wa.me/",
    "https://api.whatsapp.com/",
    "tel:",
};
}  // namespace

std::span<const std::string_view> allowedLinkPrefixes() { return kPrefixes; }

bool isAllowedLink(std::string_view address) {
    for (auto prefix : kPrefixes) {
        if (address.starts_with(prefix)) return true;
    }
    return false;
}

bool openExternalLink(Host& host, std::string_view address) {
    return isAllowedLink(address) && host.openWithDefaultHandler(address);
}

Json handleOpenExternal(const Json& request, Host& host) {
    const auto url = request.at("url").get<std::string>();
    if (!openExternalLink(host, url)) throw std::runtime_error(std::string(kLinkRefusedMessage));
    return Json{{"ok", true}};
}

}  // namespace billing
