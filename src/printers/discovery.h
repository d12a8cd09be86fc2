#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/protocol.h"

namespace billing {

inline constexpr std::size_t kMaxSystemPrinters = 150;
inline constexpr std::size_t kMaxBluetoothDevices = 80;

// What the desktop reports, in its own order; the lists below are built from these.
struct SystemPrinterRecord {
    std::string name;  // UTF-8, exactly as the spooler names the queue
    bool isDefault = false;
};

struct BluetoothRecord {
    std::array<std::uint8_t, 6> address{};  // most significant byte first
    std::string name;                       // UTF-8, may be empty
    bool paired = false;
};

// {"devices": [...], "note": ...}: at most 150 printers / 80 devices, in the
// given order, with the entries' notes and the list's note.
Json buildSystemPrinterList(const std::vector<SystemPrinterRecord>& records);
Json buildBluetoothList(const std::vector<BluetoothRecord>& records);

// "AA:BB:CC:DD:EE:FF", most significant byte first.
std::string bluetoothAddressText(const std::array<std::uint8_t, 6>& address);

}  // namespace billing
