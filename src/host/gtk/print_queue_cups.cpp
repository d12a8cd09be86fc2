// The queue check before a silent print, asked of the CUPS server.
#include <cups/cups.h>

#include <memory>
#include <string_view>

#include "host/gtk/print_queue.h"

namespace billing::gtk {

PrintQueueCheck checkPrintQueue(const std::string& name) noexcept {
    PrintQueueCheck check;
    try {
        check.printer = name;
        // The default is the user's (lpoptions, LPDEST, PRINTER), then the server's.
        const std::unique_ptr<cups_dest_t, void (*)(cups_dest_t*)> dest(
            cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.empty() ? nullptr : name.c_str(), nullptr),
            [](cups_dest_t* found) { cupsFreeDests(1, found); });
        if (!dest) {
            // Unknown to the server, or no server: a printer of the toolkit's
            // own (printing to a file) may still carry the name, and a missing
            // one fails in the toolkit as "not found".
            check.state = name.empty() ? PrintQueueCheck::State::noDefault : PrintQueueCheck::State::notAQueue;
            return check;
        }
        check.printer = dest->name;
        const char* accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
        check.state = accepting != nullptr && std::string_view(accepting) == "false"
                          ? PrintQueueCheck::State::refusing
                          : PrintQueueCheck::State::accepting;
    } catch (...) {
        // Out of memory while copying a name: the toolkit decides.
        check.state = PrintQueueCheck::State::notAQueue;
    }
    return check;
}

}  // namespace billing::gtk
