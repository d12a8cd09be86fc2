#pragma once
#include <string_view>

#include "desktop/host.h"

namespace billing {

// The main view only ever shows the start page and its "#" routes; every
// other navigation, and every request for a new window, is refused there and
// offered to the link rules instead.
enum class NavigationVerdict { allow, refuse };

NavigationVerdict navigationVerdict(std::string_view address);
NavigationVerdict navigationVerdict(std::u16string_view address);

// A request for a new window is always refused; what differs is whether its
// address is known yet. None or "about:blank" is the page's window.open('')
// that names its address later: a desktop that can wait for it may, and one
// that cannot just drops the request. Any other address goes to the link rules.
enum class NewWindowVerdict { handOut, awaitAddress };

NewWindowVerdict newWindowVerdict(std::string_view address);

// What happens to a refused address: opened outside when the link rules allow
// it, dropped otherwise. True when the desktop opened it. Never raises: an
// address that is not even valid text is simply not a link.
bool handOutRefused(Host& host, std::string_view address) noexcept;
bool handOutRefused(Host& host, std::u16string_view address) noexcept;

}  // namespace billing
