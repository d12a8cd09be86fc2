/*
 * Runs a private dbus-daemon with its socket in the test's temporary folder, points
 * DBUS_SYSTEM_BUS_ADDRESS at it, and keeps one GDBus connection to it in bus_. The constructor
 * must succeed before anything else is used, because every later method talks through bus_.
 * startBluezMock spawns python3-dbusmock with the bluez5 template and waits until org.bluez has an
 * owner. The helpers addAdapter, addDevice, pairDevice, addMethod and calls then send their
 * requests to org.bluez through call, which turns a failed reply into std::runtime_error. Each
 * spawned child writes its output to a log in the folder, and the destructor closes the connection
 * before stopping the mock and then the daemon.
 */
#include "private_bus.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace billing::test {

namespace {

// Asks the child to end with SIGTERM, waits for it, and sends SIGKILL only if it is still running
// after the wait.
void stop(pid_t pid) {
    // The fields start at -1, so a child that was never spawned is skipped, as is a fork that
    // returned -1.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // 250 polls of 20 ms give the child about 5 seconds to exit on its own.
    for (int i = 0; i < 250; ++i) {
        // Reaping the child here also keeps it from lingering as a zombie.
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace

PrivateSystemBus::PrivateSystemBus() {
    // Must name the same socket that address() builds, since the readiness check below waits for
    // this file.
    const std::string socket = (folder_ / "system_bus_socket").string();
    // --nofork keeps dbus-daemon in the forked child, so the pid stored here is the daemon's own
    // and stop can signal and reap it.
    daemon_ = spawn({"dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf", "--address=unix:path=" + socket,
                     "--nofork", "--nopidfile"});
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address().c_str(), 1);
    // Polls every 20 ms for up to 10 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // The socket file appears only once the daemon listens; connecting earlier would fail.
        if (std::filesystem::exists(socket)) {
            // The two flags make GDBus authenticate as a client and register with the bus, so the
            // connection gets a unique name and can call bus methods such as NameHasOwner.
            bus_ = g_dbus_connection_new_for_address_sync(
                address().c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            // A null connection, for example while the daemon is still starting, just leads to
            // another try until the deadline.
            if (bus_ != nullptr) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Reached only when the 10 seconds pass without a working connection.
    throw std::runtime_error("the private bus did not start");
}

// The connection is closed first, and the mock, which is a client of the daemon, is stopped while
// the daemon still runs.
PrivateSystemBus::~PrivateSystemBus() {
    if (bus_ != nullptr) {
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
    stop(mock_);
    stop(daemon_);
}

// The address format dbus uses for a unix socket, e.g. "unix:path=<folder>/system_bus_socket".
std::string PrivateSystemBus::address() const { return "unix:path=" + (folder_ / "system_bus_socket").string(); }

// Forks and execs argv with output going to a log named after the program; the parent returns at
// once, and each caller checks for readiness itself.
pid_t PrivateSystemBus::spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The pointers point into argv's strings, which stay alive until the fork; execvp's signature
    // asks for char* even though the words are const.
    for (const auto& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    // execvp needs a null pointer to end the list.
    args.push_back(nullptr);
    // The log is named after the part of argv[0] after its last '/': "/usr/bin/python3" gives
    // "python3.log"; "dbus-daemon" has no '/', so rfind returns npos, npos + 1 wraps to 0, and the
    // log is "dbus-daemon.log".
    const std::string log = (folder_ / (argv[0].substr(argv[0].rfind('/') + 1) + ".log")).string();
    const pid_t pid = ::fork();
    // In the child, PR_SET_PDEATHSIG makes the kernel send SIGTERM when the parent dies, so a
    // crashed test does not leave the program running.
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // O_CLOEXEC closes this descriptor at exec once it has been copied onto 1 and 2; if open
        // fails, the child keeps the parent's stdout and stderr.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    // A failed fork returns -1 here, which stop later skips.
    return pid;
}

// Needs the connection from the constructor; it waits until the mock owns org.bluez, because
// requests sent earlier would fail.
void PrivateSystemBus::startBluezMock() {
    // Debian's python3, which has the dbus and gi modules (not whatever python3 comes first on PATH).
    mock_ = spawn({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "bluez5"});
    // The mock gets up to 20 seconds, polled every 20 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // Asks the daemon whether any connection owns org.bluez; each check may block for up to
        // 2000 ms, and an error just gives a null reply.
        GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "NameHasOwner",
                                                      g_variant_new("(s)", "org.bluez"), G_VARIANT_TYPE("(b)"),
                                                      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        // Stays FALSE when the call failed, so a failed check counts as "not yet".
        gboolean owned = FALSE;
        if (reply != nullptr) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        if (owned) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // python3.log is the name spawn gives the log of "/usr/bin/python3", so the mock's own error
    // output is part of the message.
    throw std::runtime_error("the BlueZ mock did not start: " + readFileText(folder_ / "python3.log"));
}

// Sends a synchronous call to org.bluez with a 10-second timeout and no check of the reply type;
// the caller owns the returned reply and must unref it.
GVariant* PrivateSystemBus::call(const char* path, const char* interface, const char* method, GVariant* arguments) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.bluez", path, interface, method, arguments, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (reply == nullptr) {
        // E.g. "AddAdapter: " followed by the GError text, or "failed" when no GError was set.
        const std::string message = std::string(method) + ": " + (error != nullptr ? error->message : "failed");
        if (error != nullptr) g_error_free(error);
        throw std::runtime_error(message);
    }
    return reply;
}

// The reply carries nothing the tests need, so only success matters and the reply is released at
// once.
void PrivateSystemBus::addAdapter(const char* name) {
    g_variant_unref(call("/", "org.bluez.Mock", "AddAdapter", g_variant_new("(ss)", name, "Test adapter")));
}

void PrivateSystemBus::addDevice(const char* adapter, const std::string& address, const std::string& alias) {
    g_variant_unref(call("/", "org.bluez.Mock", "AddDevice",
                         g_variant_new("(sss)", adapter, address.c_str(), alias.c_str())));
}

void PrivateSystemBus::pairDevice(const char* adapter, const std::string& address) {
    g_variant_unref(
        call("/", "org.bluez.Mock", "PairDevice", g_variant_new("(ssi)", adapter, address.c_str(), 0x001f00)));
}

// Calls dbusmock's AddMethod on the object at path; the two empty strings fill the signature
// arguments between the method name and the Python code.
void PrivateSystemBus::addMethod(const char* path, const char* interface, const char* name, const char* code) {
    g_variant_unref(call(path, "org.freedesktop.DBus.Mock", "AddMethod",
                         g_variant_new("(sssss)", interface, name, "", "", code)));
}

// Reads dbusmock's call log, an array of (timestamp, method, arguments), and turns each entry into
// the method name, a space and the printed argument array.
std::vector<std::string> PrivateSystemBus::calls(const char* path) {
    GVariant* reply = call(path, "org.freedesktop.DBus.Mock", "GetCalls", nullptr);
    std::vector<std::string> out;
    GVariantIter* entries = nullptr;
    // The iterator is owned here and freed after the loop.
    g_variant_get(reply, "(a(tsav))", &entries);
    guint64 when = 0;
    const gchar* method = nullptr;
    GVariant* arguments = nullptr;
    // &s borrows the method name from reply, which stays alive until after the loop; @av returns a
    // new reference, which is released each round.
    while (g_variant_iter_next(entries, "(t&s@av)", &when, &method, &arguments)) {
        // FALSE prints the arguments without type annotations.
        gchar* printed = g_variant_print(arguments, FALSE);
        out.push_back(std::string(method) + " " + printed);
        g_free(printed);
        g_variant_unref(arguments);
    }
    g_variant_iter_free(entries);
    g_variant_unref(reply);
    return out;
}

}  // namespace billing::test
