/*
 * Turns the arguments into options and runs the emulator. Help prints usage and exits 0, arguments
 * that were not understood print the error and usage and exit 2, and an exception escaping the
 * emulator exits 1.
 */
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "printer_emulator.h"

int main(int argc, char** argv) {
    using namespace billing::emulator;
    // argv[0] is skipped because parseCommandLine expects the arguments without the program name.
    const std::vector<std::string> args(argv + 1, argv + argc);
    const CommandLine line = parseCommandLine(args);
    if (line.help) {
        std::cout << kUsage;
        return kExitOk;
    }
    if (!line.error.empty()) {
        std::cerr << "billing-printer-emulator: " << line.error << "\n\n" << kUsage;
        return kExitUsage;
    }
    try {
        return runEmulator(line.options, std::cout, std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "billing-printer-emulator: " << e.what() << '\n';
        return kExitFailed;
    }
}
