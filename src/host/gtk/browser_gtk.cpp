#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "content/assets.h"
#include "content/integrity.h"
#include "documents/links.h"
#include "host/gtk/gtk_host.h"
#include "util/files.h"

namespace billing::gtk {

namespace {

constexpr const char* kAppScheme = "billing";
constexpr const char* kRuntimeLoaderMessage = "App runtime loader could not open. Reinstall the official update.";
constexpr const char* kSandboxMessage =
    "Install the bubblewrap and xdg-dbus-proxy packages from your distribution and reopen Billing.";

// ---- resource requests ------------------------------------------------------

void finishWithAnswer(WebKitURISchemeRequest* request, const AssetAnswer& answer) {
    const char* body = answer.body.empty() ? "" : answer.body.data();
    // The body points into AppContent, which lives as long as the process.
    GInputStream* stream = g_memory_input_stream_new_from_data(body, static_cast<gssize>(answer.body.size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), std::string(answer.reason).c_str());

    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    std::string_view rest = answer.headers;
    while (!rest.empty()) {
        const auto end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        const auto colon = line.find(": ");
        if (colon != std::string_view::npos) {
            soup_message_headers_append(headers, std::string(line.substr(0, colon)).c_str(),
                                        std::string(line.substr(colon + 2)).c_str());
        }
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_response_set_content_type(response, std::string(answer.contentType).c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void onAppSchemeRequest(WebKitURISchemeRequest* request, gpointer) noexcept {
    bool answered = false;
    guarded([&] {
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        // A document being printed shows nothing but its own text.
        const AssetAnswer answer = isPrintView(webkit_uri_scheme_request_get_web_view(request))
                                       ? blockedAnswer()
                                       : answerAssetRequest(hostState().content, uri ? uri : "", method ? method : "");
        finishWithAnswer(request, answer);
        answered = true;
    });
    if (!answered) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "Blocked");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    }
}

// ---- navigation and other page actions ---------------------------------------

const char* actionUri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer) noexcept {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const std::string uri = actionUri(action);
            if (isAppUrl(uri)) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
                guarded([&] { openExternalLink(gtkHost(), uri); });
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const std::string uri = actionUri(action);
            webkit_policy_decision_ignore(decision);  // never a second window
            guarded([&] { openExternalLink(gtkHost(), uri); });
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            // A response the view cannot show would otherwise become a download.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (webkit_response_policy_decision_is_mime_type_supported(response)) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        default:
            webkit_policy_decision_ignore(decision);
            return TRUE;
    }
}

// The page closed itself in a way the bridge's window.close() did not see
// (through another frame's close function): WebKit has marked it closed and
// runs none of it any more, so the program ends as its close button ends it.
void onPageClose(WebKitWebView*, gpointer) noexcept { guarded(requestClose); }

gboolean onEnterFullscreen(WebKitWebView*, gpointer) noexcept { return TRUE; }  // TRUE: refused

gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) noexcept {
    webkit_permission_request_deny(request);
    return TRUE;
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) noexcept {
    webkit_download_cancel(download);
}

gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) noexcept {
    return TRUE;
}

// A crashed page process leaves an empty window. The page keeps its records
// in its own storage, so loading the start page again brings the till back;
// a page that keeps crashing is not reloaded more than once in a while.
void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) noexcept {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || hostState().closing) return;
    static gint64 lastReload = 0;
    const gint64 now = g_get_monotonic_time();
    if (lastReload != 0 && now - lastReload < 10 * G_USEC_PER_SEC) return;
    lastReload = now;
    webkit_web_view_load_uri(view, std::string(startUrl()).c_str());
}

// ---- the bridge ----------------------------------------------------------------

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

std::string appOrigin() {
    const std::string_view prefix = assetPrefix();
    const auto hostStart = prefix.find("://") + 3;
    return std::string(prefix.substr(0, prefix.find('/', hostStart) + 1));
}

WebKitSettings* newViewSettings(bool scripts) {
    WebKitSettings* settings = webkit_settings_new();
    // Windows the page opens without a click reach the create handler, and so
    // the link rules, instead of vanishing in the engine's popup blocker.
    g_object_set(settings, "enable-javascript", scripts ? TRUE : FALSE, "enable-developer-extras", FALSE,
                 "javascript-can-open-windows-automatically", TRUE, "allow-file-access-from-file-urls", FALSE,
                 "allow-universal-access-from-file-urls", FALSE, "enable-write-console-messages-to-stdout", FALSE,
                 "enable-fullscreen", FALSE, nullptr);
    // A shared worker's loads pass neither the page's request guard nor its
    // content filter (it fetched data: addresses), and the app has no use for one.
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (g_strcmp0(webkit_feature_get_identifier(feature), "SharedWorker") == 0) {
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
        }
    }
    webkit_feature_list_unref(features);
    return settings;
}

void stageWebExtension(const std::filesystem::path& programFolder) {
    // The browser loads every library in its extension folder, so it gets a
    // private folder holding exactly the bytes that were just checked.
    const std::span<const ExpectedFile> table = shippedAppFiles();
    const ExpectedFile* row = nullptr;
    for (const auto& candidate : table) {
        if (candidate.name == kExtensionFileName) row = &candidate;
    }
    if (row == nullptr) throw std::runtime_error(kRuntimeLoaderMessage);
    const Bytes library = readVerifiedAppFile(programFolder, *row);

    const std::string runtime = g_get_user_runtime_dir();
    g_mkdir_with_parents(runtime.c_str(), 0700);
    std::string folderTemplate = runtime + "/" + kInstanceLockName + "-extension-XXXXXX";
    if (g_mkdtemp_full(folderTemplate.data(), 0700) == nullptr) throw std::runtime_error(kRuntimeLoaderMessage);
    hostState().extensionFolder = folderTemplate;

    const std::string path = folderTemplate + "/" + kExtensionFileName;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0500);
    if (fd < 0) throw std::runtime_error(kRuntimeLoaderMessage);
    std::size_t written = 0;
    while (written < library.size()) {
        const ssize_t n = write(fd, library.data() + written, library.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0 || written != library.size()) throw std::runtime_error(kRuntimeLoaderMessage);
}

namespace {
GPid sandboxProbe = 0;  // 0: not started; -1: could not be started
}  // namespace

void startSandboxProbe() {
    if (sandboxProbe != 0) return;
    // Without a working bubblewrap the browser aborts the whole program when
    // it starts its first process; find out first, while the rest of the
    // start-up goes on, and say what to do.
    const char* probe[] = {"/usr/bin/bwrap", "--ro-bind", "/", "/", "--unshare-all", "--die-with-parent",
                           "/bin/true", nullptr};
    GPid pid = 0;
    const gboolean spawned = g_spawn_async(
        nullptr, const_cast<char**>(probe), nullptr,
        static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
        nullptr, nullptr, &pid, nullptr);
    sandboxProbe = spawned ? pid : -1;
}

void requireBrowserSandbox() {
    startSandboxProbe();
    int status = -1;
    bool worked = false;
    if (sandboxProbe > 0) {
        pid_t ended = -1;
        do {
            ended = waitpid(sandboxProbe, &status, 0);
        } while (ended < 0 && errno == EINTR);
        worked = ended == sandboxProbe && g_spawn_check_wait_status(status, nullptr);
        g_spawn_close_pid(sandboxProbe);
    }
    sandboxProbe = -1;  // asked once per process
    const bool proxyPresent = g_file_test("/usr/bin/xdg-dbus-proxy", G_FILE_TEST_IS_EXECUTABLE);
    if (!worked || !proxyPresent) throw std::runtime_error(kSandboxMessage);
}

void createBrowser(const std::filesystem::path& profileFolder) {
    HostState& state = hostState();
    const std::string data = (profileFolder / "data").string();
    const std::string cache = (profileFolder / "cache").string();
    WebKitWebsiteDataManager* dataManager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    // Nothing of the page goes to the network, yet the browser connects ahead
    // of a clicked link while it still asks whether to follow it. Every
    // connection goes to a proxy that cannot be reached, so none leaves the machine.
    WebKitNetworkProxySettings* deadEnd = webkit_network_proxy_settings_new("http://127.0.0.1:0", nullptr);
    webkit_website_data_manager_set_network_proxy_settings(dataManager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, deadEnd);
    webkit_network_proxy_settings_free(deadEnd);
    state.context = webkit_web_context_new_with_website_data_manager(dataManager);
    g_object_unref(dataManager);

    webkit_web_context_set_sandbox_enabled(state.context, TRUE);
    webkit_web_context_add_path_to_sandbox(state.context, state.extensionFolder.c_str(), TRUE);
    if (!webkit_web_context_get_sandbox_enabled(state.context)) throw std::runtime_error(kSandboxMessage);

    g_signal_connect(state.context, "initialize-web-extensions", G_CALLBACK(onInitializeWebExtensions), nullptr);
    g_signal_connect(state.context, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
    webkit_web_context_register_uri_scheme(state.context, kAppScheme, onAppSchemeRequest, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(state.context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);

    WebKitSettings* settings = newViewSettings(true);
    WebKitUserContentManager* contentManager = webkit_user_content_manager_new();
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state.context, "settings", settings,
                                              "user-content-manager", contentManager, nullptr));
    g_object_unref(settings);
    g_object_unref(contentManager);
    state.mainView = WEBKIT_WEB_VIEW(view);
    webkit_web_view_set_zoom_level(state.mainView, 1.0);

    g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
    g_signal_connect(view, "close", G_CALLBACK(onPageClose), nullptr);
    g_signal_connect(view, "enter-fullscreen", G_CALLBACK(onEnterFullscreen), nullptr);
    guardNewWindows(WEBKIT_WEB_VIEW(view));
    g_signal_connect(view, "permission-request", G_CALLBACK(onPermissionRequest), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), nullptr);
    g_signal_connect(view, "user-message-received", G_CALLBACK(onUserMessage), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), nullptr);

    gtk_container_add(GTK_CONTAINER(state.mainWindow), view);
    gtk_widget_show(view);
    loadContentFilterThenStart(profileFolder);
}

}  // namespace billing::gtk
