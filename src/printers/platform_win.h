#pragma once
// The Windows bodies behind systemPrinterPlatform(), one file per Windows
// part: winspool (discovery_win.cpp, spool_win.cpp), Winsock (socket_win.cpp)
// and the Bluetooth enumeration library (bluetooth_win.h/.cpp).
#include <winsock2.h>
#include <ws2bth.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "printers/discovery.h"
#include "printers/transport.h"

namespace billing {

// EnumPrintersW (level 4) with GetDefaultPrinterW marking the default; raises
// the list's two sentences.
std::vector<SystemPrinterRecord> windowsPrinterRecords();

// Devices that the Bluetooth enumeration library reports, at most `limit`.
// A missing library, a missing function or no radio give an empty list.
std::vector<BluetoothRecord> windowsBluetoothRecords(std::size_t limit) noexcept;

// RAW jobs through winspool.
std::unique_ptr<Spooler> makeWindowsSpooler();

// TCP and RFCOMM streams through Winsock 2.2.
std::unique_ptr<StreamConnector> makeWinsockConnector();

// The RFCOMM address of a device: the Serial Port service on port 0, so that
// Windows looks up the channel on the device itself.
SOCKADDR_BTH rfcommAddress(std::uint64_t device) noexcept;

}  // namespace billing
