// The main browser view: its context and settings, and what the page may do
// in it. Every navigation and new-window request is translated into the
// shared verdict and carried out here; the view decides nothing of its own.
#include <stdexcept>
#include <string>

#include "content/assets.h"
#include "host/gtk/host_gtk.h"
#include "host/gtk/texts_gtk.h"
#include "host/navigation.h"

namespace billing::gtk {

const char* actionUri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

bool handOutNewWindow(std::string_view uri) noexcept {
    if (newWindowVerdict(uri) == NewWindowVerdict::awaitAddress) return false;
    handOutRefused(gtkHost(), uri);
    return true;
}

namespace {

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer) noexcept {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const std::string_view uri = actionUri(action);
            if (navigationVerdict(uri) == NavigationVerdict::allow) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
                handOutRefused(gtkHost(), uri);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            webkit_policy_decision_ignore(decision);  // never a second window
            handOutNewWindow(actionUri(action));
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

}  // namespace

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
    if (!webkit_web_context_get_sandbox_enabled(state.context)) throw std::runtime_error(std::string(kSandboxMessage));

    connectBridge(state.context);
    g_signal_connect(state.context, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
    registerAppScheme(state.context);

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
    connectBridge(WEBKIT_WEB_VIEW(view));
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), nullptr);

    gtk_container_add(GTK_CONTAINER(state.mainWindow), view);
    gtk_widget_show(view);
    loadContentFilterThenStart(profileFolder);
}

}  // namespace billing::gtk
