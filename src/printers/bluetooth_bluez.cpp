// Bluetooth devices from BlueZ over the system bus: what it knows, after a
// short Bluetooth Classic discovery on every adapter.
#include <gio/gio.h>

#include <memory>
#include <string>
#include <thread>

#include "printers/bluetooth_bluez.h"
#include "printers/transport.h"

namespace billing {

namespace {

using Clock = std::chrono::steady_clock;

// Every call has a limit, so that a hung bus or BlueZ ends the scan instead
// of keeping a worker for ever.
constexpr guint kConnectMilliseconds = 3000;
constexpr gint kCallMilliseconds = 3000;

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using Connection = std::unique_ptr<GDBusConnection, ObjectUnref>;
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// A private connection to the system bus: not the process's shared one, which
// would end the process if the bus went away. Connecting and authenticating
// are bounded in time like every call.
Connection connectSystemBus() {
    GError* error = nullptr;
    std::unique_ptr<gchar, decltype(&g_free)> address(
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error), g_free);
    std::unique_ptr<GError, ErrorFree> addressError(error);
    if (!address) return nullptr;

    struct Pending {
        GAsyncResult* result = nullptr;
        bool timedOut = false;
    } pending;
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable* cancel = g_cancellable_new();
    g_dbus_connection_new_for_address(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancel,
        [](GObject*, GAsyncResult* result, gpointer data) {
            static_cast<Pending*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
        },
        &pending);
    GSource* timer = g_timeout_source_new(kConnectMilliseconds);
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
            static_cast<Pending*>(data)->timedOut = true;
            return G_SOURCE_REMOVE;
        },
        &pending, nullptr);
    g_source_attach(timer, context);
    while (pending.result == nullptr) {
        if (pending.timedOut) g_cancellable_cancel(cancel);
        // The callback always comes, cancelled or not; wait for it so it
        // never writes into a frame that is gone.
        g_main_context_iteration(context, TRUE);
    }
    g_source_destroy(timer);
    g_source_unref(timer);
    GDBusConnection* connection = g_dbus_connection_new_for_address_finish(pending.result, &error);
    std::unique_ptr<GError, ErrorFree> connectError(error);
    g_object_unref(pending.result);
    g_object_unref(cancel);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return Connection(connection);
}

Variant call(GDBusConnection* bus, const char* path, const char* interface, const char* method, GVariant* arguments,
             const GVariantType* replyType) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.bluez", path, interface, method, arguments, replyType,
                                                  G_DBUS_CALL_FLAGS_NONE, kCallMilliseconds, nullptr, &error);
    if (error != nullptr) g_error_free(error);
    return Variant(reply);
}

Variant managedObjects(GDBusConnection* bus) {
    return call(bus, "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", nullptr,
                G_VARIANT_TYPE("(a{oa{sa{sv}}})"));
}

// Calls `visit` with each object's path and interfaces, until it returns false.
template <class Visit>
void forEachObject(GVariant* objects, Visit&& visit) {
    GVariantIter* entries = nullptr;
    g_variant_get(objects, "(a{oa{sa{sv}}})", &entries);
    const gchar* path = nullptr;
    GVariant* interfaces = nullptr;
    while (g_variant_iter_next(entries, "{&o@a{sa{sv}}}", &path, &interfaces)) {
        Variant owned(interfaces);
        if (!visit(path, owned.get())) break;
    }
    g_variant_iter_free(entries);
}

Variant interfaceOf(GVariant* interfaces, const char* name) {
    return Variant(g_variant_lookup_value(interfaces, name, G_VARIANT_TYPE("a{sv}")));
}

std::vector<std::string> adapterPaths(GVariant* objects) {
    std::vector<std::string> paths;
    forEachObject(objects, [&](const gchar* path, GVariant* interfaces) {
        if (interfaceOf(interfaces, "org.bluez.Adapter1")) paths.emplace_back(path);
        return true;
    });
    return paths;
}

std::vector<BluetoothRecord> deviceRecords(GVariant* objects, std::size_t limit) {
    std::vector<BluetoothRecord> records;
    forEachObject(objects, [&](const gchar*, GVariant* interfaces) {
        if (records.size() >= limit) return false;
        const Variant device = interfaceOf(interfaces, "org.bluez.Device1");
        const gchar* address = nullptr;
        if (!device || !g_variant_lookup(device.get(), "Address", "&s", &address)) return true;
        const auto parsed = parseBluetoothTarget(address);
        if (!parsed) return true;
        BluetoothRecord record;
        for (std::size_t i = 0; i < record.address.size(); ++i)
            record.address[i] = static_cast<std::uint8_t>(*parsed >> (8 * (record.address.size() - 1 - i)));
        const gchar* alias = nullptr;
        if (g_variant_lookup(device.get(), "Alias", "&s", &alias)) record.name = alias;
        gboolean paired = FALSE;
        if (g_variant_lookup(device.get(), "Paired", "b", &paired)) record.paired = paired != FALSE;
        records.push_back(std::move(record));
        return true;
    });
    return records;
}

}  // namespace

std::vector<BluetoothRecord> bluezDevices(std::size_t limit, std::chrono::milliseconds discovery) {
    Connection bus = connectSystemBus();
    if (!bus) return {};
    Variant before = managedObjects(bus.get());
    if (!before) return {};
    const auto adapters = adapterPaths(before.get());
    if (adapters.empty()) return {};

    // Printers speak Bluetooth Classic; a filter first also keeps BlueZ from
    // spending the short window on low-energy advertisements.
    bool discovering = false;
    std::vector<const std::string*> started;
    for (const auto& adapter : adapters) {
        GVariantBuilder filter;
        g_variant_builder_init(&filter, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&filter, "{sv}", "Transport", g_variant_new_string("bredr"));
        call(bus.get(), adapter.c_str(), "org.bluez.Adapter1", "SetDiscoveryFilter",
             g_variant_new("(a{sv})", &filter), nullptr);
        GError* error = nullptr;
        Variant reply(g_dbus_connection_call_sync(bus.get(), "org.bluez", adapter.c_str(), "org.bluez.Adapter1",
                                                  "StartDiscovery", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  kCallMilliseconds, nullptr, &error));
        if (reply) {
            started.push_back(&adapter);
            discovering = true;
        } else if (error != nullptr) {
            // Someone else's discovery is running on this adapter: just as good.
            gchar* remote = g_dbus_error_get_remote_error(error);
            if (remote != nullptr && g_str_equal(remote, "org.bluez.Error.InProgress")) discovering = true;
            g_free(remote);
        }
        if (error != nullptr) g_error_free(error);
    }
    if (discovering) std::this_thread::sleep_for(discovery);
    for (const auto* adapter : started)
        call(bus.get(), adapter->c_str(), "org.bluez.Adapter1", "StopDiscovery", nullptr, nullptr);

    // An adapter that cannot discover (switched off, say) still knows its
    // paired devices: they are listed all the same.
    Variant after = managedObjects(bus.get());
    if (!after) return {};
    return deviceRecords(after.get(), limit);
}

}  // namespace billing
