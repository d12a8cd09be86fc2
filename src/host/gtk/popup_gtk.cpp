// New windows the page asks for. None is ever shown: an address known at
// once is handed to the link rules, and a blank popup (window.open('') whose
// address the page sets later) gets a view that only listens for that
// address. The page holds the popup's window object and can call into it, so
// that view runs no script of its own, answers every print, dialog, chooser
// and permission request with a refusal, and goes as soon as its address is
// decided or after a short grace period.
#include "host/gtk/host_gtk.h"

namespace billing::gtk {

namespace {

// Long enough for a page that opens a blank popup in a click and names its
// address after a round trip of its own; short enough that a popup nobody
// uses is gone before anyone could notice it.
constexpr guint kPopupGraceMs = 2000;
// Popups opened in a loop are refused beyond this many at once.
constexpr int kMaxLivePopups = 4;

int livePopups = 0;

// What a popup view holds while it waits; freed with the view.
struct PopupState {
    guint graceTimer = 0;
    bool retired = false;
};

PopupState* popupState(gpointer view) {
    return static_cast<PopupState*>(g_object_get_data(G_OBJECT(view), "billing-popup"));
}

gboolean destroyPopup(gpointer data) noexcept {
    GtkWidget* view = GTK_WIDGET(data);
    gtk_widget_destroy(view);  // closes the page: the opener sees the window closed
    g_object_unref(view);
    --livePopups;
    return G_SOURCE_REMOVE;
}

// Never inside one of the view's own signals: the view goes from an idle callback.
void retirePopup(WebKitWebView* view) {
    PopupState* state = popupState(view);
    if (state == nullptr || state->retired) return;
    state->retired = true;
    if (state->graceTimer != 0) g_source_remove(state->graceTimer);
    state->graceTimer = 0;
    g_idle_add(destroyPopup, view);
}

gboolean onPopupGraceOver(gpointer data) noexcept {
    if (PopupState* state = popupState(data)) state->graceTimer = 0;
    retirePopup(WEBKIT_WEB_VIEW(data));
    return G_SOURCE_REMOVE;
}

gboolean onPopupPolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer) noexcept {
    webkit_policy_decision_ignore(decision);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return TRUE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    // Once the popup's address is decided and handed on, the popup has done its job.
    if (!handOutNewWindow(actionUri(action))) return TRUE;
    retirePopup(view);
    return TRUE;
}

GtkWidget* onPopupCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer) noexcept {
    handOutNewWindow(actionUri(action));
    return nullptr;  // a popup never opens another
}

void onPopupClose(WebKitWebView* view, gpointer) noexcept { retirePopup(view); }

gboolean refusePrint(WebKitWebView*, WebKitPrintOperation*, gpointer) noexcept { return TRUE; }

gboolean refuseScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer) noexcept { return TRUE; }

gboolean refusePermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) noexcept {
    webkit_permission_request_deny(request);
    return TRUE;
}

gboolean refuseFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) noexcept {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
}

gboolean refuseColorChooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer) noexcept {
    webkit_color_chooser_request_cancel(request);
    return TRUE;
}

gboolean refuseFullscreen(WebKitWebView*, gpointer) noexcept { return TRUE; }

GtkWidget* openBlankPopup(WebKitWebView* opener) {
    if (livePopups >= kMaxLivePopups) return nullptr;
    // WebKit requires the related view; its settings are replaced before the
    // popup's page exists, so the page starts with script off.
    GtkWidget* popup = webkit_web_view_new_with_related_view(opener);
    WebKitSettings* settings = newViewSettings(false);
    webkit_web_view_set_settings(WEBKIT_WEB_VIEW(popup), settings);
    g_object_unref(settings);
    g_object_ref_sink(popup);
    ++livePopups;

    auto* state = new PopupState;
    g_object_set_data_full(G_OBJECT(popup), "billing-popup", state,
                           [](gpointer data) { delete static_cast<PopupState*>(data); });
    g_signal_connect(popup, "decide-policy", G_CALLBACK(onPopupPolicy), nullptr);
    g_signal_connect(popup, "create", G_CALLBACK(onPopupCreate), nullptr);
    g_signal_connect(popup, "close", G_CALLBACK(onPopupClose), nullptr);
    g_signal_connect(popup, "print", G_CALLBACK(refusePrint), nullptr);
    // A handled dialog that nobody answers reads as dismissed: alert returns,
    // confirm is false, prompt is null.
    g_signal_connect(popup, "script-dialog", G_CALLBACK(refuseScriptDialog), nullptr);
    g_signal_connect(popup, "permission-request", G_CALLBACK(refusePermission), nullptr);
    g_signal_connect(popup, "run-file-chooser", G_CALLBACK(refuseFileChooser), nullptr);
    g_signal_connect(popup, "run-color-chooser", G_CALLBACK(refuseColorChooser), nullptr);
    g_signal_connect(popup, "enter-fullscreen", G_CALLBACK(refuseFullscreen), nullptr);
    state->graceTimer = g_timeout_add(kPopupGraceMs, onPopupGraceOver, popup);
    return popup;
}

GtkWidget* onCreateView(WebKitWebView* opener, WebKitNavigationAction* action, gpointer) noexcept {
    if (handOutNewWindow(actionUri(action))) return nullptr;
    GtkWidget* popup = nullptr;
    guarded([&] { popup = openBlankPopup(opener); });
    return popup;
}

}  // namespace

void guardNewWindows(WebKitWebView* view) {
    g_signal_connect(view, "create", G_CALLBACK(onCreateView), nullptr);
}

}  // namespace billing::gtk
