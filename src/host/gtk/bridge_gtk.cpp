// The bridge on GTK: the page's messages come in through the web-process
// extension with their frame's address; replies and worker events go out the
// same way, as data, never as script source.
#include <string>
#include <utility>

#include "desktop/outbox.h"
#include "host/gtk/host_gtk.h"

namespace billing::gtk {

namespace {

// Workers may still post after the window, the loop and even main() are gone,
// so the outbox is never destroyed; shutdown closes it instead.
Outbox& processOutbox() {
    static Outbox* outbox = new Outbox([] {
        g_idle_add(
            [](gpointer) -> gboolean {
                guarded([] {
                    processOutbox().drain([](std::string&& json) { gtkHost().postJsonToPage(std::move(json)); });
                });
                return G_SOURCE_REMOVE;
            },
            nullptr);
    });
    return *outbox;
}

}  // namespace

void GtkHost::postJsonToPage(std::string json) {
    WebKitWebView* view = hostState().mainView;
    if (view == nullptr) return;
    // The text travels as data to our extension, which hands it to the top
    // frame's listeners; it never becomes script source.
    GVariant* text = g_variant_new_take_string(g_strndup(json.data(), json.size()));
    webkit_web_view_send_message_to_page(view, webkit_user_message_new("billing.reply", text), nullptr, nullptr, nullptr);
}

Outbox& GtkHost::outbox() { return processOutbox(); }

namespace {

gboolean onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer) noexcept {
    const char* name = webkit_user_message_get_name(message);
    // window.close() in the app's page: the close button's two-stage close,
    // while the page still runs and its flush can still store.
    if (g_strcmp0(name, "billing.close") == 0) {
        guarded(requestClose);
        return TRUE;
    }
    if (g_strcmp0(name, "billing.bridge") != 0) return FALSE;
    GVariant* body = webkit_user_message_get_parameters(message);
    if (body == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE("(sbs)"))) return TRUE;
    const char* source = nullptr;
    gboolean mainFrame = FALSE;
    const char* text = nullptr;
    g_variant_get(body, "(&sb&s)", &source, &mainFrame, &text);
    guarded([&] { dispatcher().handleWebMessage(source, mainFrame == TRUE, text); });
    return TRUE;
}

void onInitializeWebExtensions(WebKitWebContext* context, gpointer) noexcept {
    guarded([context] {
        const std::string folder = hostState().extensionFolder.string();
        webkit_web_context_set_web_extensions_directory(context, folder.c_str());
        const std::string origin = appOrigin();
        const std::string blobOrigin = "blob:" + origin;
        const char* prefixes[] = {origin.c_str(), blobOrigin.c_str()};
        webkit_web_context_set_web_extensions_initialization_user_data(context,
                                                                       g_variant_new_strv(prefixes, 2));
    });
}

}  // namespace

void connectBridge(WebKitWebContext* context) {
    g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(onInitializeWebExtensions), nullptr);
}

void connectBridge(WebKitWebView* view) {
    g_signal_connect(view, "user-message-received", G_CALLBACK(onUserMessage), nullptr);
}

}  // namespace billing::gtk
