#pragma once
#include <gio/gio.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace billing::test {

// A system bus of the test's own (DBUS_SYSTEM_BUS_ADDRESS points at it),
// optionally with BlueZ played by python3-dbusmock's bluez5 template.
class PrivateSystemBus {
public:
    PrivateSystemBus();
    ~PrivateSystemBus();
    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    std::string address() const;
    void startBluezMock();

    // Calls on the bus; raise what fails.
    void addAdapter(const char* name);
    void addDevice(const char* adapter, const std::string& address, const std::string& alias);
    void pairDevice(const char* adapter, const std::string& address);
    // Replaces or adds a method of a mocked object; `code` is Python.
    void addMethod(const char* path, const char* interface, const char* name, const char* code);
    // The methods called on a mocked object so far, with their arguments as text.
    std::vector<std::string> calls(const char* path);

private:
    GVariant* call(const char* path, const char* interface, const char* method, GVariant* arguments);
    pid_t spawn(const std::vector<std::string>& argv);

    TempDir folder_;
    pid_t daemon_ = -1;
    pid_t mock_ = -1;
    GDBusConnection* bus_ = nullptr;
};

}  // namespace billing::test
