#pragma once
#include <string>

namespace billing::gtk {

// What the print system says about a printer before a silent print is sent.
// WebKit reports a job that a queue refuses as finished, so the host asks first.
struct PrintQueueCheck {
    enum class State {
        accepting,    // a queue that takes jobs
        refusing,     // a queue that exists but does not take jobs
        noDefault,    // no printer named and no default printer
        notAQueue,    // not a queue of the print server: the toolkit looks it up itself
    };
    State state = State::notAQueue;
    std::string printer;  // the name to print to: the one given, or the default queue's
};

// `name` empty asks for the default printer (the user's choice, then the
// server's). Blocks for one local request to the print server.
PrintQueueCheck checkPrintQueue(const std::string& name) noexcept;

}  // namespace billing::gtk
