#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/host.h"
#include "util/json.h"

namespace billing {

// Compact, keys in ascending order, non-ASCII as UTF-8; text that is not
// valid UTF-8 raises the library's type error instead of reaching the page.
std::string wireForm(const Json& value);

// One reply to a request: serialised and handed to the page.
void postReply(Host& host, const Json& reply);

// A printer id is a non-negative integer: in page text, a JSON number without
// sign, fraction or exponent, as "id" is for other requests ("-0" reads as 0).
// True when "printerId" is absent or such a number.
bool hasValidPrinterId(const Json& request);

// The "printerId" of a printer request; 0 (no printer) when absent or when it
// is not a valid printer id, so that no event is ever addressed to a number
// the page did not send.
std::uint64_t printerIdOf(const Json& request);

// The printer-result event for `request`: ok when `error` is empty. An error
// text that is not UTF-8 is carried with replacement characters.
Json printerResultEvent(const Json& request, const Json& result, std::string_view error);

// UI thread: sends the event for a request that names a printer; a failure
// without a printer goes to the attention dialog; a success without one is
// not reported.
void postPrinterResult(Host& host, const Json& request, const Json& result, std::string_view error);

}  // namespace billing
