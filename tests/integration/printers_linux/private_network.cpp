/*
 * Moves the process into a new network namespace, brings its loopback up with the interface
 * ioctls, and sets the namespace's TCP buffer sizes. It reports failure as a sentence and success
 * as an empty string. addLoopbackAddress adds an address to lo by running the ip command.
 */
#include "private_network.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace billing::test {

namespace {

// False when the file cannot be opened or the write leaves the stream in a failed state.
bool writeSysctl(const char* path, const char* value) {
    std::ofstream out(path);
    out << value;
    return static_cast<bool>(out);
}

}  // namespace

std::string enterPrivateNetwork() {
    // A new namespace starts with lo down and no other interfaces, so every later step works on
    // that namespace only.
    if (::unshare(CLONE_NEWNET) != 0) return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // Reads lo's flags, adds IFF_UP, and writes them back; && with the comma operator sets the
    // flags only after the read succeeded.
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP),
                     ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    if (fd >= 0) ::close(fd);
    if (!up) return "could not bring lo up";
    // The namespace's own values; the machine's stay as they are.
    if (!writeSysctl("/proc/sys/net/ipv4/tcp_wmem", "4096 16384 65536") ||
        !writeSysctl("/proc/sys/net/ipv4/tcp_rmem", "4096 65536 65536"))
        return "could not set the namespace's socket buffers";
    // An empty string means every step worked.
    return {};
}

std::string addLoopbackAddress(const std::string& cidr) {
    const std::string command = "ip addr add " + cidr + " dev lo";
    return std::system(command.c_str()) == 0 ? std::string() : "failed: " + command;
}

}  // namespace billing::test
