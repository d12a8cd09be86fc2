/*
 * Validates a receipt printer's JSON configuration and reads its numeric fields. readWholeNumber
 * turns a field that may be absent into a 64-bit whole number, or into nothing when it cannot be
 * one. readCopies and readPrinterPort then apply their own ranges to that value.
 * validatePrinterConfig checks brand, copies, transport and, for tcp, the host and port, and fails
 * with the first rule that is broken. isPrivateIPv4 parses the host by hand.
 */
#include "printers/config.h"

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include "printers/texts.h"
#include "util/failure.h"

namespace billing {
namespace {

constexpr std::string_view kCanonEscPos = "Canon printers use System print, not ESC/POS.";
constexpr std::string_view kCopiesRange = "Choose between 1 and 9 copies.";
constexpr std::string_view kTcpAddress = "Use the printer's private IPv4 address and a port from 1024 to 65535.";

// A whole number read from `key`, or nothing when it is fractional or too
// large to be one. Reading 4294967297 straight into an int would wrap it
// to 1 copy, so the range is checked on the full value first. A present
// value that is not a number raises the JSON library's own type error.
std::optional<std::int64_t> readWholeNumber(const Json& config, const char* key, std::int64_t fallback) {
    const auto found = config.find(key);
    if (found == config.end()) return fallback;
    const Json& value = *found;
    // Unsigned values above INT64_MAX, such as 18446744073709551615, give nothing instead of
    // turning negative in the cast.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    // Floats count only when finite and whole: 3.0 gives 3, while 3.5 and NaN give nothing. The
    // 1e15 bound keeps the cast well inside the int64 range.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 1e15) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    return value.get<int>();  // raises the type error for strings, booleans, null, ...
}

}  // namespace

int readCopies(const Json& config) {
    const auto copies = readWholeNumber(config, "copies", 1);
    // An absent key defaults to 1 and passes; "not a whole number" and "out of range" fail with
    // the same sentence.
    if (!copies || *copies < 1 || *copies > 9) fail(kCopiesRange);
    return static_cast<int>(*copies);
}

std::optional<std::uint16_t> readPrinterPort(const Json& config) {
    const auto port = readWholeNumber(config, "port", kDefaultPrinterPort);
    // A port below 1024 is refused just like one above 65535; an absent port means 9100 and
    // passes.
    if (!port || *port < 1024 || *port > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(*port);
}

void validatePrinterConfig(const Json& config) {
    // Checked first, so a Canon configuration fails with its own sentence even when other fields
    // are also wrong.
    if (config.value("brand", std::string()) == "canon") fail(kCanonEscPos);
    // Called only for its failure; the value is discarded.
    readCopies(config);
    const auto transport = config.value("transport", std::string());
    if (transport != "tcp" && transport != "bluetooth" && transport != "windows-raw") {
        fail(printerTexts().unsupportedTransport);
    }
    // Only tcp needs a host and port; bluetooth and windows-raw pass once copies and transport are
    // checked.
    if (transport == "tcp") {
        const auto host = config.value("host", std::string());
        if (!isPrivateIPv4(host) || !readPrinterPort(config)) fail(kTcpAddress);
    }
}

bool isPrivateIPv4(std::string_view text) noexcept {
    std::array<int, 4> parts{};
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const auto dot = text.find('.', start);
        const auto part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (count == parts.size() || part.empty() || part.size() > 3) return false;
        if (part.size() > 1 && part.front() == '0') return false;
        int value = 0;
        for (const char c : part) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255) return false;
        parts[count++] = value;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (count != parts.size()) return false;
    if (parts[3] < 1 || parts[3] > 254) return false;
    return parts[0] == 10 || (parts[0] == 172 && parts[1] >= 16 && parts[1] <= 31) ||
           (parts[0] == 192 && parts[1] == 168);
}

}  // namespace billing
