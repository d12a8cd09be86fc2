#pragma once
#include <cups/cups.h>

#include <memory>
#include <string_view>
#include <vector>

#include "printers/discovery.h"
#include "printers/transport.h"

namespace billing {

// One connection of our own to the CUPS server that the environment names
// (CUPS_SERVER, client.conf, else the local one), so that threads never share
// one. Empty when the server cannot be reached.
class CupsConnection {
public:
    CupsConnection();
    CupsConnection(CupsConnection&& other) noexcept : http_(other.http_) { other.http_ = nullptr; }
    CupsConnection& operator=(CupsConnection&&) = delete;
    ~CupsConnection();

    http_t* get() const noexcept { return http_; }
    explicit operator bool() const noexcept { return http_ != nullptr; }

private:
    http_t* http_ = nullptr;
};

// The server's queues in its order, instances left out; raises the list's
// unavailable sentence when no server answers.
std::vector<SystemPrinterRecord> cupsPrinters();

// Raw jobs on CUPS queues.
class CupsSpooler final : public Spooler {
public:
    bool isInstalled(std::string_view name) override;
    // Nothing when the server cannot be reached, or the queue is missing or
    // not accepting jobs: that is what a connection test checks.
    std::unique_ptr<Session> open(std::string_view name) override;
};

}  // namespace billing
