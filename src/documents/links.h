#pragma once
#include <span>
#include <string_view>

#include "bridge/protocol.h"
#include "desktop/host.h"

namespace billing {

inline constexpr std::string_view kLinkRefusedMessage = "This link cannot be opened by Billing.";

// The addresses the program may hand to the desktop, compared as exact,
// case-sensitive prefixes: the maker's purchase page, WhatsApp chats, phone numbers.
std::span<const std::string_view> allowedLinkPrefixes();

// False for any address holding a control character or a Unicode line
// separator, whatever it starts with.
bool isAllowedLink(std::string_view address);

// True only when the address is allowed and the desktop accepted it.
bool openExternalLink(Host& host, std::string_view address);

// The "openExternal" request: {"ok": true} or "This link cannot be opened by Billing."
Json handleOpenExternal(const Json& request, Host& host);

}  // namespace billing
