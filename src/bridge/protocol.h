#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/host.h"

namespace billing {

using Json = nlohmann::json;

// Compact, keys in ascending order, non-ASCII as UTF-8; text that is not
// valid UTF-8 raises the library's type error instead of reaching the page.
std::string wireForm(const Json& value);

// One reply to a request: serialised and handed to the page.
void postReply(Host& host, const Json& reply);

// The "printerId" of a printer request, 0 when absent.
std::uint64_t printerIdOf(const Json& request);

// The printer-result event for `request`: ok when `error` is empty.
Json printerResultEvent(const Json& request, const Json& result, std::string_view error);

// UI thread: sends the event for a request that names a printer; a failure
// without a printer goes to the attention dialog; a success without one is
// not reported.
void postPrinterResult(Host& host, const Json& request, const Json& result, std::string_view error);

}  // namespace billing
