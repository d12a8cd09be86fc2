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

// Characters that a launcher may cut the address at (NUL ends a C string on
// both desktops), drop or read as a line break: C0 controls, DEL, C1 controls
// (U+0080 to U+009F, lead byte C2) and the Unicode line and paragraph
// separators (U+2028, U+2029). Refused outright, so that what is launched is
// exactly the text whose prefix was checked.
bool holdsControlCharacter(std::string_view address) {
    const auto* p = reinterpret_cast<const unsigned char*>(address.data());
    const std::size_t n = address.size();
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < n && p[i + 1] >= 0x80 && p[i + 1] <= 0x9F) return true;
        if (c == 0xE2 && i + 2 < n && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) return true;
    }
    return false;
}

}  // namespace

std::span<const std::string_view> allowedLinkPrefixes() { return kPrefixes; }

bool isAllowedLink(std::string_view address) {
    if (holdsControlCharacter(address)) return false;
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
