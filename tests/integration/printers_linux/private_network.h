#pragma once
#include <string>

namespace billing::test {

// Moves this process (call it before any thread starts) into a network
// namespace of its own with loopback up and small socket buffers, so that a
// printer that stops reading is felt after some 50 KB instead of megabytes.
// Empty when it worked, else why not (it needs root).
std::string enterPrivateNetwork();

// An address of `lo` inside that namespace (for example "10.77.0.1/32").
std::string addLoopbackAddress(const std::string& cidr);

}  // namespace billing::test
