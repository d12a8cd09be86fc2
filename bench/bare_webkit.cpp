// The yardstick for the billing host: a bare WebKitGTK 4.1 window that shows
// the same page from the same kind of custom-scheme handler, with the web
// process sandbox on, and nothing else: no installed-file check, no bundle,
// no content filter, no extension, no bridge. The page's bench probe talks
// to it through plain script-message handlers.
//
//     bench_bare_webkit PAGE_FOLDER
//
// Prints each report of the page on stdout, one line each.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

namespace {

// Lies under kPrefix, so the page itself is served from files like any asset.
constexpr const char* kStart = "billing://app/assets/index.html";
constexpr const char* kPrefix = "billing://app/assets/";

std::map<std::string, std::string> files;  // name below the page folder -> bytes

// Non-regular files and files that fail to read are skipped silently.
void readPage(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        gchar* bytes = nullptr;
        gsize length = 0;
        if (!g_file_get_contents(entry.path().c_str(), &bytes, &length, nullptr)) continue;
        files[std::filesystem::relative(entry.path(), folder).generic_string()] = std::string(bytes, length);
        g_free(bytes);
    }
}

// Types are chosen by suffix only; anything else goes out as octet-stream.
const char* contentType(const std::string& name) {
    if (name.ends_with(".html")) return "text/html";
    if (name.ends_with(".js")) return "application/javascript";
    if (name.ends_with(".css")) return "text/css";
    return "application/octet-stream";
}

// Serves only names that readPage stored; any other URI fails as not found.
void onScheme(WebKitURISchemeRequest* request, gpointer) {
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    const auto hash = uri.find('#');
    // Drops the fragment; query strings are kept, so "app.js?v=1" is not found.
    if (hash != std::string::npos) uri.resize(hash);
    const auto found = uri.starts_with(kPrefix) ? files.find(uri.substr(std::string(kPrefix).size())) : files.end();
    if (found == files.end()) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Blocked");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const std::string& body = found->second;
    // Wraps the map's bytes without copying and with no free function. This relies on files
    // staying unchanged while the page runs.
    GInputStream* stream = g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_content_type(response, contentType(found->first));
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void onReport(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    // Each benchReport message becomes one stdout line, flushed at once so a reading driver sees
    // it immediately.
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    std::printf("%s\n", text);
    std::fflush(stdout);
    g_free(text);
}

// The plainest round trip WebKit offers: the page's promise resolves with the reply.
gboolean onReply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    // Replies with the length of the message as a number, counted in UTF-8 bytes by strlen.
    // Returning TRUE tells WebKit the handler answers the message.
    char* text = jsc_value_to_string(value);
    const std::size_t length = std::strlen(text);
    g_free(text);
    JSCValue* answer = jsc_value_new_number(jsc_value_get_context(value), static_cast<double>(length));
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

// The same round trip shaped like the host's: the reply goes back as a call into the page.
WebKitWebView* view = nullptr;

void onEvent(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    // The reply is a fresh call of window.__benchDispatch with the same text as its argument.
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    // g_variant_new_take_string takes ownership of text, so it is not freed here.
    g_variant_dict_insert_value(&arguments, "text", g_variant_new_take_string(text));
    // view is set in main before the page loads, so it is ready for any event. The call's result
    // is ignored.
    webkit_web_view_call_async_javascript_function(view, "window.__benchDispatch(text);", -1,
                                                   g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr,
                                                   nullptr);
}

// Start-up marks for the driver's --verbose: wall-clock microseconds.
void mark(const char* step) {
    // g_get_real_time is wall-clock microseconds, comparable across processes.
    std::fprintf(stderr, "TRACE %s %lld\n", step, static_cast<long long>(g_get_real_time()));
}

}  // namespace

int main(int argc, char** argv) {
    // Exits with 2 on a wrong argument count.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PAGE_FOLDER\n", argv[0]);
        return 2;
    }
    mark("main");
    gtk_init(nullptr, nullptr);
    mark("gtkinit");
    // Every file is in memory before the view exists, so scheme requests never wait on the disk.
    readPage(argv[1]);
    mark("page");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare WebKitGTK");
    gtk_window_set_default_size(GTK_WINDOW(window), 1240, 850);
    // Closing the window ends gtk_main and the program.
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show(window);
    mark("window");

    // A profile of its own under the user data folder, with separate data and cache folders.
    const std::string profile = std::string(g_get_user_data_dir()) + "/bare-webkit";
    const std::string data = profile + "/data";
    const std::string cache = profile + "/cache";
    WebKitWebsiteDataManager* dataManager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(dataManager);
    g_object_unref(dataManager);
    mark("context");
    // Keeps the web process sandbox on, as the overview of this file states.
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    webkit_web_context_register_uri_scheme(context, "billing", onScheme, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // billing is registered as secure and CORS-enabled.
    webkit_security_manager_register_uri_scheme_as_secure(security, "billing");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "billing");

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Each name must match the handler that the page's probe posts to. The ::name detail below
    // ties each signal to one handler.
    webkit_user_content_manager_register_script_message_handler(content, "benchReport");
    webkit_user_content_manager_register_script_message_handler(content, "benchEvent");
    // A null world name means the page's default script world.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "benchReply", nullptr);
    g_signal_connect(content, "script-message-received::benchReport", G_CALLBACK(onReport), nullptr);
    g_signal_connect(content, "script-message-received::benchEvent", G_CALLBACK(onEvent), nullptr);
    g_signal_connect(content, "script-message-with-reply-received::benchReply", G_CALLBACK(onReply), nullptr);

    WebKitSettings* settings = webkit_settings_new();
    g_object_set(settings, "enable-developer-extras", FALSE, nullptr);
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                        "user-content-manager", content, nullptr));
    g_object_unref(settings);
    // The local references are dropped; the view keeps settings and content in use.
    g_object_unref(content);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    mark("view");
    // Loads only after the scheme, security and message handlers are in place.
    webkit_web_view_load_uri(view, kStart);
    mark("loaduri");

    gtk_main();
    g_object_unref(context);
    return 0;
}
