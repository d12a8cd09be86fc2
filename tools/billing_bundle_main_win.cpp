#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "billing_bundle.h"
#include "util/text.h"

// Linked with -municode: the arguments arrive as UTF-16 and are handed on as UTF-8.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    try {
        for (int i = 1; i < argc; ++i) {
            std::u16string unit;
            for (const wchar_t* c = argv[i]; *c != L'\0'; ++c) unit.push_back(static_cast<char16_t>(*c));
            args.push_back(billing::wideToUtf8(unit));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "billing-bundle: an argument is not valid text (%s)\n", e.what());
        return 2;
    }
    return billing::runBundleTool(args);
}
