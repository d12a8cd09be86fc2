#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "bridge/protocol.h"
#include "util/bytes.h"

namespace billing {

inline constexpr std::size_t kMaxReceiptBytes = 1'048'576;
inline constexpr std::size_t kSendPieceBytes = 4096;
inline constexpr std::chrono::seconds kPrinterTimeout{8};

// A connected byte stream to a printer (TCP or RFCOMM). Closed when destroyed.
class ReceiptStream {
public:
    virtual ~ReceiptStream() = default;
    // Sends a prefix of `bytes` (never empty), waiting at most until
    // `deadline`; returns how many bytes went out, or 0 when the deadline
    // passed or the printer failed. Never raises a signal.
    virtual std::size_t sendSome(ByteView bytes, std::chrono::steady_clock::time_point deadline) = 0;
};

// Opens connected streams; raises the connection sentences.
class StreamConnector {
public:
    virtual ~StreamConnector() = default;
    // ipv4 in host byte order (first dotted part most significant).
    virtual std::unique_ptr<ReceiptStream> connectTcp(std::uint32_t ipv4, std::uint16_t port) = 0;
    // The device address, first pair most significant (00:11:.. -> 0x0011..).
    virtual std::unique_ptr<ReceiptStream> connectRfcomm(std::uint64_t address) = 0;
};

// One raw job on the desktop's print spooler.
class Spooler {
public:
    virtual ~Spooler() = default;
    // Exact, case-sensitive; raises the list's failures.
    virtual bool isInstalled(std::string_view name) = 0;
    // The steps of one job; each returns false on failure. A session is
    // closed when destroyed.
    class Session {
    public:
        virtual ~Session() = default;
        virtual std::uint32_t startDocument(std::string_view documentName) = 0;  // 0: refused
        virtual bool write(ByteView bytes) = 0;                                    // whole or false
        virtual void abort() noexcept = 0;                                         // cancels the started job
        virtual bool endDocument() = 0;
    };
    // Nothing when the printer cannot be opened.
    virtual std::unique_ptr<Session> open(std::string_view name) = 0;
};

// "tcp" and "bluetooth": {"status":"sent"} or {"status":"connected"}.
Json sendReceiptOverSocket(const Json& config, ByteView data, int copies, bool isPrint, StreamConnector& connector);

// "windows-raw": {"status":"queued","spoolerJob":n} or {"status":"connected"}.
Json spoolReceipt(const Json& config, ByteView data, int copies, bool isPrint, Spooler& spooler);

// The "target" of a Bluetooth configuration: colons removed, exactly 12
// hexadecimal digits, first pair most significant; nothing otherwise.
std::optional<std::uint64_t> parseBluetoothTarget(std::string_view target) noexcept;

// A dotted-quad IPv4 address as inet_pton reads it (host byte order).
std::optional<std::uint32_t> parseIPv4(std::string_view text) noexcept;

}  // namespace billing
