/*
 * Passes the arguments after the program name to runBundleTool unchanged.
 */
#include <string>
#include <vector>

#include "billing_bundle.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return billing::runBundleTool(args);
}
