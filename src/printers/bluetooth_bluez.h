#pragma once
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "printers/discovery.h"

namespace billing {

// The devices that BlueZ knows after a short Bluetooth Classic discovery on
// every adapter, in BlueZ's order, at most `limit`. No system bus, no BlueZ,
// no adapter or a failing call: an empty list.
std::vector<BluetoothRecord> bluezDevices(std::size_t limit, std::chrono::milliseconds discovery);

inline constexpr std::chrono::milliseconds kBluetoothDiscoveryTime{2500};

// A device address (first pair most significant) in the kernel's bdaddr_t
// order, which is the other way round: b[0] is the last pair.
std::array<std::uint8_t, 6> kernelBluetoothAddress(std::uint64_t address) noexcept;

}  // namespace billing
