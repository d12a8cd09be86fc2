/*
 * Turns addresses into the portable verdicts the desktops act on, and offers refused addresses to
 * the external-link rules, reporting any exception as not opened.
 */
#include "host/navigation.h"

#include "content/assets.h"
#include "documents/links.h"
#include "util/text.h"

namespace billing {

NavigationVerdict navigationVerdict(std::string_view address) {
    return isAppUrl(address) ? NavigationVerdict::allow : NavigationVerdict::refuse;
}

NavigationVerdict navigationVerdict(std::u16string_view address) {
    return isAppUrl(address) ? NavigationVerdict::allow : NavigationVerdict::refuse;
}

NewWindowVerdict newWindowVerdict(std::string_view address) {
    // Only an empty address or exactly "about:blank" waits; any other text, "about:blank#x"
    // included, is handed out.
    return address.empty() || address == "about:blank" ? NewWindowVerdict::awaitAddress : NewWindowVerdict::handOut;
}

bool handOutRefused(Host& host, std::string_view address) noexcept {
    try {
        return openExternalLink(host, address);
    } catch (...) {
        return false;
    }
}

bool handOutRefused(Host& host, std::u16string_view address) noexcept {
    try {
        // Any exception from the UTF-16 to UTF-8 conversion or from the link rules lands in the
        // catch below and reads as not opened.
        return openExternalLink(host, wideToUtf8(address));
    } catch (...) {
        return false;
    }
}

}  // namespace billing
