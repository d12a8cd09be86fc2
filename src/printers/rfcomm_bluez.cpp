// Bluetooth Classic printers: RFCOMM on the Serial Port channel of the device.
#include <bluetooth/bluetooth.h>
#include <bluetooth/rfcomm.h>
#include <bluetooth/sdp.h>
#include <bluetooth/sdp_lib.h>
#include <poll.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "printers/bluetooth_bluez.h"
#include "printers/socket_posix.h"

namespace billing {

namespace {

using Clock = std::chrono::steady_clock;

// Closes the SDP session on every way out of serialPortChannel, including the early returns.
struct SdpSession {
    sdp_session_t* session;
    ~SdpSession() { sdp_close(session); }
};

// Callbacks in the shape the SDP list functions take: this one frees each service record, the next
// frees each inner protocol list but not its items.
void freeRecord(void* record) { sdp_record_free(static_cast<sdp_record_t*>(record)); }
void freeInnerList(void* list, void*) { sdp_list_free(static_cast<sdp_list_t*>(list), nullptr); }

// found means `channel` was written. none leaves the caller's channel unchanged. timedOut makes
// the connect fail with the timeout sentence.
enum class Lookup { found, none, timedOut };

// Asks the device's SDP server which RFCOMM channel its Serial Port service
// listens on. The connection waits no longer than `deadline`; the question
// itself is bounded by the library's own response timeout.
Lookup serialPortChannel(const bdaddr_t& device, Clock::time_point deadline, std::uint8_t& channel) {
    const bdaddr_t local{};
    // The session connects without blocking, so the poll below can bound the wait by `deadline`.
    SdpSession sdp{sdp_connect(&local, &device, SDP_NON_BLOCKING)};
    if (sdp.session == nullptr) return Lookup::none;
    const int fd = sdp_get_socket(sdp.session);
    for (;;) {
        // Rounded up so the wait never ends just before the deadline, for example 0.4 ms left
        // polls for 1 ms. Once the deadline has passed, the timeout is 0 and poll returns at once.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd entry{fd, POLLOUT, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left > 0 ? left : 0));
        if (ready == 0) return Lookup::timedOut;
        if (ready > 0) break;
        // A signal retries with the time recomputed. Any other poll error counts as none, so the
        // caller keeps channel 1.
        if (errno != EINTR) return Lookup::none;
    }
    int error = 0;
    socklen_t size = sizeof(error);
    // SO_ERROR tells whether the non-blocking connect succeeded. A failure here is none, not a
    // timeout.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return Lookup::none;

    uuid_t serialPort;
    sdp_uuid16_create(&serialPort, SERIAL_PORT_SVCLASS_ID);
    // The range 0x0000 to 0xffff asks for every attribute, so the protocol list is among them.
    std::uint32_t range = 0x0000ffff;
    sdp_list_t* search = sdp_list_append(nullptr, &serialPort);
    sdp_list_t* attributes = sdp_list_append(nullptr, &range);
    sdp_list_t* records = nullptr;
    const int asked = sdp_service_search_attr_req(sdp.session, search, SDP_ATTR_REQ_RANGE, attributes, &records);
    sdp_list_free(search, nullptr);
    sdp_list_free(attributes, nullptr);
    Lookup result = Lookup::none;
    if (asked == 0) {
        for (sdp_list_t* item = records; item != nullptr && result == Lookup::none; item = item->next) {
            sdp_list_t* protocols = nullptr;
            if (sdp_get_access_protos(static_cast<sdp_record_t*>(item->data), &protocols) != 0) continue;
            const int port = sdp_get_proto_port(protocols, RFCOMM_UUID);
            sdp_list_foreach(protocols, freeInnerList, nullptr);
            sdp_list_free(protocols, nullptr);
            // Only RFCOMM channels 1 to 30 are taken. Any other port is skipped and the search
            // goes on to the next record.
            if (port > 0 && port <= 30) {
                channel = static_cast<std::uint8_t>(port);
                result = Lookup::found;
            }
        }
    }
    // Runs whether or not the request succeeded, freeing each record together with the list.
    sdp_list_free(records, freeRecord);
    return result;
}

}  // namespace

// Least significant byte first: 0xA1B2C3D4E5F6 gives F6 E5 D4 C3 B2 A1.
std::array<std::uint8_t, 6> kernelBluetoothAddress(std::uint64_t address) noexcept {
    std::array<std::uint8_t, 6> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(address >> (8 * i));
    return bytes;
}

std::unique_ptr<ReceiptStream> connectRfcommStream(std::uint64_t address) {
    // One deadline covers both the SDP lookup and the connect.
    const auto deadline = Clock::now() + kPrinterTimeout;
    // First, so that a system without Bluetooth fails at once with nothing to clean up.
    SocketFd socket = openStreamSocket(AF_BLUETOOTH, BTPROTO_RFCOMM);

    sockaddr_rc target{};
    target.rc_family = AF_BLUETOOTH;
    const auto bytes = kernelBluetoothAddress(address);
    static_assert(sizeof(target.rc_bdaddr) == bytes.size());
    std::memcpy(&target.rc_bdaddr, bytes.data(), bytes.size());
    target.rc_channel = 1;  // where serial printers listen when SDP names no channel
    // Only a timed-out lookup fails here. When the device reports no channel, channel 1 is kept.
    if (serialPortChannel(target.rc_bdaddr, deadline, target.rc_channel) == Lookup::timedOut)
        throw std::runtime_error(std::string(kConnectTimedOut));
    return connectStreamSocket(std::move(socket), reinterpret_cast<const sockaddr*>(&target), sizeof(target),
                               deadline);
}

}  // namespace billing
