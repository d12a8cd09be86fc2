#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "util/bytes.h"

namespace billing::emulator {

// How the emulated printer treats a connection.
enum class FaultMode {
    ok,           // read everything, record it, preview it
    refuse,       // nothing listens: connections are refused
    blackhole,    // never accepts: connection attempts time out
    acceptClose,  // accepts, then closes at once
    resetAfter,   // reads N bytes, then resets the connection
    stall,        // accepts, never reads
    slow,         // reads at a fixed number of bytes per second
};

std::string_view modeName(FaultMode mode);

struct EmulatorOptions {
    std::string address = "127.0.0.1";  // IPv4 dotted quad
    std::uint16_t port = 9100;           // 0: any free port (the ready line names it)
    std::filesystem::path outDir = "printer-jobs";
    FaultMode mode = FaultMode::ok;
    std::size_t resetBytes = 1000;  // reset-after
    std::size_t rate = 2048;        // slow: bytes per second
    int backlog = 1024;
    int columns = 0;  // preview width in characters; 0: from the receipt
    bool previews = true;
};

struct CommandLine {
    EmulatorOptions options;
    bool help = false;
    std::string error;  // not empty: the arguments were not understood
};

// Arguments without the program name.
CommandLine parseCommandLine(std::span<const std::string> args);

extern const std::string_view kUsage;

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// "DIR/job-0007.bin" for job 7.
std::filesystem::path jobFile(const std::filesystem::path& outDir, unsigned job);

// The highest job number already recorded in the folder (0 when none), so a
// restarted emulator never overwrites an earlier receipt.
unsigned lastJobNumber(const std::filesystem::path& outDir);

// Writes `job-NNNN.txt` and `job-NNNN.png` beside the recorded `.bin` file.
// Raises std::runtime_error when a preview cannot be written.
void writePreviews(const std::filesystem::path& binFile, ByteView bytes, int columns);

// Runs until SIGINT or SIGTERM; prints the ready line and one line per job
// on `out`, problems on `err`. Returns the exit code.
int runEmulator(const EmulatorOptions& options, std::ostream& out, std::ostream& err);

}  // namespace billing::emulator
