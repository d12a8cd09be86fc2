/*
 * Turns the emulator's command line into EmulatorOptions, maps fault modes to and from their
 * names, numbers the recorded job files and writes the text and PNG previews of one recorded job.
 * parseCommandLine checks each option and its value with the small readers above it, and stops at
 * the first error or at --help. lastJobNumber finds the highest job-NNNN.bin already in the output
 * folder, and jobFile builds the name for a given number. writePreviews decodes the recorded bytes
 * once and gives the same Receipt to both the text writer and the picture writer, at a width taken
 * from the options or from the receipt.
 */
#include "printer_emulator.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "escpos_preview.h"
#include "receipt_png.h"

namespace billing::emulator {

namespace fs = std::filesystem;

// The mode names listed here must match modeName, since readMode accepts only those spellings.
const std::string_view kUsage =
    "Usage: billing-printer-emulator [options]\n"
    "\n"
    "A network receipt printer (raw TCP, ESC/POS) for trying printing without a\n"
    "printer. Every connection's bytes are recorded as DIR/job-NNNN.bin, with a\n"
    "readable preview beside it as job-NNNN.txt and job-NNNN.png.\n"
    "\n"
    "Options:\n"
    "  --listen ADDR:PORT  IPv4 address and port to listen on (default 127.0.0.1:9100;\n"
    "                      port 0 picks a free port, named in the ready line)\n"
    "  --out DIR           folder for the recorded jobs (default ./printer-jobs)\n"
    "  --mode MODE         how connections are treated (default ok):\n"
    "                        ok            read and record every receipt\n"
    "                        refuse        nothing listens: connections are refused\n"
    "                        blackhole     never answers: connection attempts time out\n"
    "                        accept-close  accept, then close at once\n"
    "                        reset-after   read --bytes N bytes, then reset the connection\n"
    "                        stall         accept, never read\n"
    "                        slow          read --rate bytes per second\n"
    "  --bytes N           bytes read before the reset in reset-after mode (default 1000)\n"
    "  --rate N            bytes per second in slow mode (default 2048)\n"
    "  --backlog N         listen backlog (default 1024)\n"
    "  --columns N         preview width in characters (default: 32 or 48, from the receipt)\n"
    "  --no-preview        record the bytes only, without .txt and .png (for load tests)\n"
    "  --help              show this text\n"
    "\n"
    "Prints \"ready ADDR:PORT mode MODE\" once listening and one \"job N: ...\" line\n"
    "per connection. Stops on Ctrl+C or SIGTERM. Exit code 0 when stopped, 1 when\n"
    "it could not run, 2 when the arguments were not understood.\n"
    "\n"
    "In every mode but ok the emulator takes Ethernet-sized segments into a small\n"
    "receive buffer, as a printer does, so even on this computer a sender runs\n"
    "into the fault after some tens of kilobytes rather than megabytes.\n";

std::string_view modeName(FaultMode mode) {
    switch (mode) {
        case FaultMode::ok: return "ok";
        case FaultMode::refuse: return "refuse";
        case FaultMode::blackhole: return "blackhole";
        case FaultMode::acceptClose: return "accept-close";
        case FaultMode::resetAfter: return "reset-after";
        case FaultMode::stall: return "stall";
        case FaultMode::slow: return "slow";
    }
    // Reached only for a value outside the listed enumerators.
    return "ok";
}

namespace {

// The whole text must be one number within [low, high]: "80x" fails because parsing stops at 'x',
// and from_chars rejects leading spaces and a plus sign. On failure `value` keeps what it had.
template <class Number>
bool readNumber(std::string_view text, Number& value, Number low, Number high) {
    Number parsed{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec != std::errc() || end != text.data() + text.size() || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

// Exactly four parts, each of one to three digits and at most 255; "1.2.3", "1..2.3" and a
// trailing dot all fail, while "010" is read as 10.
bool isDottedQuad(std::string_view text) {
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        // For the last part, a length of npos takes the rest of the text.
        const std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        unsigned value = 0;
        if (part.empty() || part.size() > 3 || !readNumber(part, value, 0u, 255u)) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

bool readListen(std::string_view text, EmulatorOptions& options) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view address = text.substr(0, colon);
    unsigned port = 0;
    if (!isDottedQuad(address) || !readNumber(text.substr(colon + 1), port, 0u, 65535u)) return false;
    options.address = std::string(address);
    options.port = static_cast<std::uint16_t>(port);
    return true;
}

bool readMode(std::string_view text, FaultMode& mode) {
    for (FaultMode candidate : {FaultMode::ok, FaultMode::refuse, FaultMode::blackhole, FaultMode::acceptClose,
                                FaultMode::resetAfter, FaultMode::stall, FaultMode::slow}) {
        if (modeName(candidate) == text) {
            mode = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace

// Arguments are read in order: --help returns at once, but only if no error came before it. Every
// other named option takes the next argument as its value, even one starting with "--". A repeated
// option keeps its last value.
CommandLine parseCommandLine(std::span<const std::string> args) {
    CommandLine line;
    EmulatorOptions& o = line.options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name == "--help" || name == "-h") {
            line.help = true;
            return line;
        }
        if (name == "--no-preview") {
            o.previews = false;
            continue;
        }
        if (name != "--listen" && name != "--out" && name != "--mode" && name != "--bytes" && name != "--rate" &&
            name != "--backlog" && name != "--columns") {
            line.error = "unknown option \"" + name + "\"";
            return line;
        }
        if (i + 1 == args.size()) {
            line.error = name + " needs a value";
            return line;
        }
        const std::string& value = args[++i];
        bool understood = true;
        if (name == "--listen") understood = readListen(value, o);
        if (name == "--out") {
            understood = !value.empty();
            // The path is built from the argument's bytes read as UTF-8.
            o.outDir = fs::path(std::u8string(value.begin(), value.end()));
        }
        if (name == "--mode") understood = readMode(value, o.mode);
        // The limits are written as std::size_t so the bounds match the option fields; 1 << 40
        // caps both counts.
        if (name == "--bytes") understood = readNumber<std::size_t>(value, o.resetBytes, 0, 1ull << 40);
        if (name == "--rate") understood = readNumber<std::size_t>(value, o.rate, 1, 1ull << 40);
        if (name == "--backlog") understood = readNumber(value, o.backlog, 0, 65535);
        // Besides 16 to 1000, the literal "0" is accepted without being parsed; writePreviews
        // picks the width from the receipt for any value of 0 or less.
        if (name == "--columns") understood = value == "0" || readNumber(value, o.columns, 16, 1000);
        if (!understood) {
            line.error = "cannot use \"" + value + "\" for " + name;
            return line;
        }
    }
    return line;
}

// Zero-padded to at least four digits: job 7 gives job-0007.bin and job 12345 gives job-12345.bin.
// 32 characters hold any unsigned value.
fs::path jobFile(const fs::path& outDir, unsigned job) {
    char name[32];
    std::snprintf(name, sizeof name, "job-%04u.bin", job);
    return outDir / name;
}

// Any directory error, such as a missing folder, ends the scan and returns the highest number
// found so far, 0 when there is none. A name counts only as "job-", digits and ".bin"; the length
// check rules out "job-.bin", and files such as job-0003.txt are skipped.
unsigned lastJobNumber(const fs::path& outDir) {
    unsigned last = 0;
    std::error_code ec;
    for (fs::directory_iterator it(outDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() < 9 || name.rfind("job-", 0) != 0 || name.substr(name.size() - 4) != ".bin") continue;
        unsigned number = 0;
        if (readNumber(std::string_view(name).substr(4, name.size() - 8), number, 0u, 999'999'999u)) {
            last = std::max(last, number);
        }
    }
    return last;
}

// The .txt is written first. Checking the stream after close covers a failed open, write or flush,
// and the exception stops the PNG from being written.
void writePreviews(const fs::path& binFile, ByteView bytes, int columns) {
    const escpos::Receipt receipt = escpos::decodeEscPos(bytes);
    const int width = columns > 0 ? columns : escpos::paperColumns(receipt);
    fs::path text = binFile;
    text.replace_extension(".txt");
    std::ofstream file(text, std::ios::binary | std::ios::trunc);
    file << escpos::receiptText(receipt, width);
    file.close();
    if (!file) throw std::runtime_error("cannot write " + text.string());
    fs::path picture = binFile;
    picture.replace_extension(".png");
    escpos::writeReceiptPng(receipt, width, picture);
}

}  // namespace billing::emulator
