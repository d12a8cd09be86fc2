/*
 * Test doubles for the printer layer. FakeConnector hands out RecordingStream objects, and each
 * one appends its sendSome calls and the bytes it accepts to a StreamLog that it shares with the
 * connector. FakeSpooler and its sessions append each step to `steps` and the accepted bytes to
 * `written`. FakePlatform bundles one of each with canned printer and Bluetooth lists. Tests set
 * the public fields to shape behaviour or force failures, call the code under test, then read the
 * same fields back. Most calls take the fake's own mutex while they touch its fields.
 */
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "printers/jobs.h"
#include "printers/transport.h"

namespace billing::test {

// One sendSome call as the printer saw it.
struct SendCall {
    // Bytes the caller offered in this call versus bytes the stream accepted; taken never exceeds
    // offered.
    std::size_t offered = 0;
    std::size_t taken = 0;
    std::chrono::steady_clock::time_point deadline;
};

// What every stream of a connector received, in order; shared by the
// connector and its streams, which may outlive one another.
struct StreamLog {
    std::mutex mutex;
    std::vector<std::uint8_t> bytes;
    std::vector<SendCall> calls;
    // Incremented by each RecordingStream destructor, so it counts streams closed, not connections
    // attempted.
    int streamsClosed = 0;
};

// Copied by value into each stream at connect time, so changing the connector's field later does
// not affect streams already handed out.
struct StreamBehaviour {
    std::size_t maxPerCall = SIZE_MAX;  // a printer that takes a little at a time
    std::size_t stopAfter = SIZE_MAX;   // total bytes taken before the stream returns 0
};

class RecordingStream final : public ReceiptStream {
public:
    RecordingStream(std::shared_ptr<StreamLog> log, StreamBehaviour behaviour)
        : log_(std::move(log)), behaviour_(behaviour) {}
    ~RecordingStream() override {
        std::lock_guard lock(log_->mutex);
        ++log_->streamsClosed;
    }

    // Accepts the smallest of the offered size, maxPerCall and what is left under stopAfter, and
    // that remainder saturates at zero. With maxPerCall 3000, stopAfter 5000 and a 4096-byte
    // offer, the first call takes 3000, the second 2000, and every later call takes 0.
    std::size_t sendSome(ByteView bytes, std::chrono::steady_clock::time_point deadline) override {
        std::lock_guard lock(log_->mutex);
        std::size_t take = std::min(bytes.size(), behaviour_.maxPerCall);
        take = std::min(take, behaviour_.stopAfter - std::min(behaviour_.stopAfter, taken_));
        taken_ += take;
        log_->calls.push_back({bytes.size(), take, deadline});
        log_->bytes.insert(log_->bytes.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        return take;
    }

private:
    std::shared_ptr<StreamLog> log_;
    StreamBehaviour behaviour_;
    // Kept per stream, so stopAfter limits each stream separately even though the log is shared.
    std::size_t taken_ = 0;
};

class FakeConnector final : public StreamConnector {
public:
    // The attempt is recorded before connectFailure is checked, so failed connects still appear in
    // tcpConnects.
    std::unique_ptr<ReceiptStream> connectTcp(std::uint32_t ipv4, std::uint16_t port) override {
        std::lock_guard lock(mutex);
        tcpConnects.emplace_back(ipv4, port);
        return connectLocked();
    }
    std::unique_ptr<ReceiptStream> connectRfcomm(std::uint64_t address) override {
        std::lock_guard lock(mutex);
        rfcommConnects.push_back(address);
        return connectLocked();
    }

    std::mutex mutex;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> tcpConnects;
    std::vector<std::uint64_t> rfcommConnects;
    std::string connectFailure;  // raised instead of connecting when set
    StreamBehaviour behaviour;
    std::shared_ptr<StreamLog> log = std::make_shared<StreamLog>();

private:
    // The caller must hold mutex. Throws when connectFailure is non-empty; otherwise every stream
    // it creates shares the connector's log.
    std::unique_ptr<ReceiptStream> connectLocked() {
        if (!connectFailure.empty()) throw std::runtime_error(connectFailure);
        return std::make_unique<RecordingStream>(log, behaviour);
    }
};

// A spooler whose steps fail on request; `steps` lists what was called.
class FakeSpooler final : public Spooler {
public:
    // A set listFailure throws before any name is compared; matching is exact and case-sensitive.
    bool isInstalled(std::string_view name) override {
        std::lock_guard lock(mutex);
        if (!listFailure.empty()) throw std::runtime_error(listFailure);
        for (const auto& installedName : installed) {
            if (installedName == name) return true;
        }
        return false;
    }

    // The open step is logged even when openFails makes it return null. FakeSession's constructor
    // must not take the mutex, because open still holds it here.
    std::unique_ptr<Session> open(std::string_view name) override {
        std::lock_guard lock(mutex);
        steps.push_back("open " + std::string(name));
        if (openFails) return nullptr;
        return std::make_unique<FakeSession>(*this);
    }

    std::mutex mutex;
    std::vector<std::string> installed;
    std::string listFailure;
    bool openFails = false;
    std::uint32_t jobNumber = 41;  // 0: the queue refuses the job
    // Decremented on each write, so 1 lets the first write succeed and fails the second and every
    // later one.
    int writesBeforeFailure = INT32_MAX;
    bool endFails = false;
    std::vector<std::string> steps;
    Bytes written;

private:
    // Holds a reference to its spooler, which must outlive the session; destroying the session
    // logs "close".
    class FakeSession final : public Session {
    public:
        explicit FakeSession(FakeSpooler& spooler) : spooler_(spooler) {}
        ~FakeSession() override { log("close"); }
        std::uint32_t startDocument(std::string_view documentName) override {
            log("start " + std::string(documentName));
            return spooler_.jobNumber;
        }
        // The step is logged before the failure check, so a failing write still shows as "write
        // N"; only successful writes reach `written`.
        bool write(ByteView bytes) override {
            log("write " + std::to_string(bytes.size()));
            std::lock_guard lock(spooler_.mutex);
            if (spooler_.writesBeforeFailure-- <= 0) return false;
            spooler_.written.insert(spooler_.written.end(), bytes.begin(), bytes.end());
            return true;
        }
        void abort() noexcept override { log("abort"); }
        bool endDocument() override {
            log("end");
            return !spooler_.endFails;
        }

    private:
        void log(std::string step) {
            std::lock_guard lock(spooler_.mutex);
            spooler_.steps.push_back(std::move(step));
        }
        FakeSpooler& spooler_;
    };
};

class FakePlatform final : public PrinterPlatform {
public:
    std::vector<SystemPrinterRecord> systemPrinters() override {
        std::lock_guard lock(mutex);
        if (!listFailure.empty()) throw std::runtime_error(listFailure);
        return printers;
    }
    // The limit is recorded but not applied: the whole devices list comes back.
    std::vector<BluetoothRecord> bluetoothDevices(std::size_t limit) override {
        std::lock_guard lock(mutex);
        bluetoothLimit = limit;
        return devices;
    }
    Spooler& spooler() override { return spool; }
    StreamConnector& connector() override { return connect; }
    // Records the page without taking mutex; the Host argument is ignored.
    void openSettings(SettingsPage page, Host&) override { settingsOpened.push_back(page); }

    std::mutex mutex;
    std::vector<SystemPrinterRecord> printers;
    std::string listFailure;
    std::vector<BluetoothRecord> devices;
    std::size_t bluetoothLimit = 0;
    std::vector<SettingsPage> settingsOpened;
    FakeSpooler spool;
    FakeConnector connect;
};

}  // namespace billing::test
