#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "bridge/protocol.h"

namespace billing {

inline constexpr std::uint16_t kDefaultPrinterPort = 9100;

// Checks a receipt printer's configuration before any printer is touched;
// raises the first rule's sentence. "system" is routed away before this.
void validatePrinterConfig(const Json& config);

// "copies" (default 1) as 1 to 9, or "Choose between 1 and 9 copies.".
int readCopies(const Json& config);

// "port" (default 9100) when it is a whole number from 1024 to 65535;
// nothing otherwise. A value that is not a number raises the JSON type error.
std::optional<std::uint16_t> readPrinterPort(const Json& config);

// A strict dotted quad inside 10/8, 172.16/12 or 192.168/16, host number 1..254.
bool isPrivateIPv4(std::string_view text) noexcept;

}  // namespace billing
