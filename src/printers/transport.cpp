/*
 * Sends raw receipt bytes to a printer, either over a socket (TCP or Bluetooth RFCOMM) or through
 * the desktop spooler, and reports the outcome as JSON. sendReceiptOverSocket connects through
 * connectByTransport, then writes every copy in pieces of kSendPieceBytes, each piece with its own
 * deadline. spoolReceipt checks that the queue is installed and is not a Canon, opens a session,
 * then calls startDocument, one write per copy and endDocument, aborting the job if anything
 * fails. When isPrint is false, both return "connected" without sending anything. Errors are
 * reported by calling fail with a sentence for the page.
 */
#include "printers/transport.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "printers/config.h"
#include "printers/texts.h"
#include "util/failure.h"

namespace billing {
namespace {

constexpr std::string_view kDocumentName = "Billing thermal receipt";
constexpr std::string_view kInvalidAddress = "Invalid printer address.";
constexpr std::string_view kSelectPairedBluetooth = "Select a paired Bluetooth printer.";
constexpr std::string_view kPrintingStopped = "Printing stopped. Check the printer before retrying.";
constexpr std::string_view kCanonNeedsSystemPrint = "Canon printers require System print and their Canon driver.";
constexpr std::string_view kSpoolingStopped = "Spooling stopped. Check the printer before retrying.";
constexpr std::string_view kJobUnconfirmed =
    "The print queue could not confirm the job. Check the printer before retrying.";
constexpr std::string_view kTcpAddress = "Use the printer's private IPv4 address and a port from 1024 to 65535.";

// Maps one hexadecimal character of either case to 0..15 and anything else to -1, which
// parseBluetoothTarget treats as a rejection.
int hexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::unique_ptr<ReceiptStream> connectByTransport(const Json& config, StreamConnector& connector) {
    const auto transport = config.value("transport", std::string());
    if (transport == "tcp") {
        const auto address = parseIPv4(config.at("host").get<std::string>());
        if (!address) fail(kInvalidAddress);
        // Checked before this point; kept here so that no caller can reach
        // a printer on a port the checks would have refused.
        const auto port = readPrinterPort(config);
        if (!port) fail(kTcpAddress);
        return connector.connectTcp(*address, *port);
    }
    if (transport == "bluetooth") {
        const auto address = parseBluetoothTarget(config.value("target", std::string()));
        if (!address) fail(kSelectPairedBluetooth);
        return connector.connectRfcomm(*address);
    }
    // Any other transport, including a missing "transport" (which reads as an empty string), gets
    // the platform's unsupported-connection sentence.
    fail(printerTexts().unsupportedTransport);
}

// One piece has one deadline: a printer that stops reading fails at the
// first stalled piece, while a slow one that keeps reading still finishes.
void sendPiece(ReceiptStream& stream, ByteView piece) {
    const auto deadline = std::chrono::steady_clock::now() + kPrinterTimeout;
    while (!piece.empty()) {
        const std::size_t sent = stream.sendSome(piece, deadline);
        // A sent count above the piece size would make subspan run past the end, so it is treated
        // as a stop, just like 0.
        if (sent == 0 || sent > piece.size()) fail(kPrintingStopped);
        piece = piece.subspan(sent);
    }
}

}  // namespace

std::optional<std::uint64_t> parseBluetoothTarget(std::string_view target) noexcept {
    std::uint64_t address = 0;
    int digits = 0;
    for (const char c : target) {
        if (c == ':') continue;
        const int value = hexDigit(c);
        // The count is checked as each digit arrives, so a 13th digit fails at once; colons are
        // skipped wherever they appear, so "001122334455" and "00:11:22:33:44:55" both give
        // 0x001122334455.
        if (value < 0 || ++digits > 12) return std::nullopt;
        address = (address << 4) | static_cast<std::uint64_t>(value);
    }
    if (digits != 12) return std::nullopt;
    return address;
}

std::optional<std::uint32_t> parseIPv4(std::string_view text) noexcept {
    std::uint32_t address = 0;
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        const auto dot = text.find('.', start);
        const auto part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Rejects a fifth part, an empty part (as in "1..2.3" or a trailing dot), more than three
        // digits, and leading zeros such as "01".
        if (parts == 4 || part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0')) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (const char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
        }
        if (value > 255) return std::nullopt;
        address = (address << 8) | value;
        ++parts;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (parts != 4) return std::nullopt;
    return address;
}

Json sendReceiptOverSocket(const Json& config, ByteView data, int copies, bool isPrint, StreamConnector& connector) {
    const auto stream = connectByTransport(config, connector);
    if (!stream) fail(kPrintingStopped);
    if (!isPrint) return {{"status", "connected"}};
    for (int copy = 0; copy < copies; ++copy) {
        // Each copy is resent whole; with zero copies or empty data nothing is sent, yet the
        // result is still "sent".
        for (std::size_t offset = 0; offset < data.size(); offset += kSendPieceBytes) {
            sendPiece(*stream, data.subspan(offset, std::min(kSendPieceBytes, data.size() - offset)));
        }
    }
    return {{"status", "sent"}};
}

Json spoolReceipt(const Json& config, ByteView data, int copies, bool isPrint, Spooler& spooler) {
    const auto target = config.value("target", std::string());
    if (!spooler.isInstalled(target)) fail(printerTexts().selectInstalled);
    // Lowercases ASCII only, so "CANON" or "Canon" anywhere in the queue name is caught.
    std::string lower = target;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower.find("canon") != std::string::npos) fail(kCanonNeedsSystemPrint);

    const auto session = spooler.open(target);
    if (!session) fail(printerTexts().cannotOpen);
    if (!isPrint) return {{"status", "connected"}};

    const std::uint32_t job = session->startDocument(kDocumentName);
    if (job == 0) fail(printerTexts().spoolerRejected);
    // From here a job exists: whatever stops it, it is cancelled rather
    // than left held in the queue, where it could print later unasked.
    try {
        // All copies go into the one document started above, back to back.
        for (int copy = 0; copy < copies; ++copy) {
            if (!session->write(data)) fail(kSpoolingStopped);
        }
        if (!session->endDocument()) fail(kJobUnconfirmed);
    } catch (...) {
        session->abort();
        throw;
    }
    return {{"status", "queued"}, {"spoolerJob", job}};
}

}  // namespace billing
