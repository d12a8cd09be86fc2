// Runs inside the browser's web process. Two jobs: cancel every request the
// content filter cannot see (data:, blob: of other origins), and carry page
// messages to the host together with the sending frame's document address,
// and the host's messages back to the top frame's listeners.
#include <webkit2/webkit-web-extension.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "bridge_shim.h"

namespace {

WebKitWebExtension* extension = nullptr;
std::vector<std::string> allowedPrefixes;

bool allowedRequest(const char* uri) {
    if (uri == nullptr) return false;
    for (const auto& prefix : allowedPrefixes) {
        if (g_str_has_prefix(uri, prefix.c_str())) return true;
    }
    return false;
}

gboolean onSendRequest(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
    return allowedRequest(webkit_uri_request_get_uri(request)) ? FALSE : TRUE;  // TRUE cancels
}

// Per page: the function the bridge script returned in the top frame's
// current document, which hands one host message to the page's listeners.
std::unordered_map<guint64, JSCValue*> dispatchers;

void setDispatcher(guint64 pageId, JSCValue* dispatch) {
    auto found = dispatchers.find(pageId);
    if (found != dispatchers.end()) {
        g_object_unref(found->second);
        dispatchers.erase(found);
    }
    if (dispatch != nullptr) dispatchers.emplace(pageId, dispatch);
}

// The frame a page function belongs to, held weakly: frames go away while
// scripts may still hold the function.
struct FrameRef {
    GWeakRef frame;
    guint64 pageId;
};

void freeFrameRef(gpointer data) {
    auto* ref = static_cast<FrameRef*>(data);
    g_weak_ref_clear(&ref->frame);
    delete ref;
}

// The frame's document address, read in a world of our own: the frame's own
// URI property lags behind during refused navigations and is empty for srcdoc
// frames, and page script cannot reach this world's objects.
std::string documentUrl(WebKitFrame* frame) {
    static WebKitScriptWorld* privateWorld = webkit_script_world_new_with_name("billing-bridge");
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, privateWorld);
    JSCValue* value = jsc_context_evaluate(context, "document.URL", -1);
    std::string url;
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        url = text;
        g_free(text);
    }
    g_object_unref(value);
    g_object_unref(context);
    return url;
}

void nativePost(const char* json, gpointer data) {
    auto* ref = static_cast<FrameRef*>(data);
    auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&ref->frame));
    if (frame == nullptr) return;
    WebKitWebPage* page = webkit_web_extension_get_page(extension, ref->pageId);
    if (page != nullptr && json != nullptr) {
        const std::string url = documentUrl(frame);
        GVariant* body = g_variant_new("(sbs)", url.c_str(), webkit_frame_is_main_frame(frame), json);
        webkit_web_page_send_message_to_view(page, webkit_user_message_new("billing.bridge", body), nullptr,
                                             nullptr, nullptr);
    }
    g_object_unref(frame);
}

// Only the top frame's close means the window; WebKit ignores it elsewhere too.
void nativeClose(gpointer data) {
    auto* ref = static_cast<FrameRef*>(data);
    auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&ref->frame));
    if (frame == nullptr) return;
    WebKitWebPage* page = webkit_web_extension_get_page(extension, ref->pageId);
    if (page != nullptr && webkit_frame_is_main_frame(frame)) {
        webkit_web_page_send_message_to_view(page, webkit_user_message_new("billing.close", nullptr), nullptr,
                                             nullptr, nullptr);
    }
    g_object_unref(frame);
}

FrameRef* newFrameRef(WebKitWebPage* page, WebKitFrame* frame) {
    auto* ref = new FrameRef;
    g_weak_ref_init(&ref->frame, frame);
    ref->pageId = webkit_web_page_get_id(page);
    return ref;
}

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    // Only the app's own documents get the bridge: a document loaded as text
    // (the print view's bill) or any other address never sees it.
    if (!allowedRequest(documentUrl(frame).c_str())) return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* post = jsc_value_new_function(context, "nativePost", G_CALLBACK(nativePost), newFrameRef(page, frame),
                                            freeFrameRef, G_TYPE_NONE, 1, G_TYPE_STRING);
    JSCValue* close = jsc_value_new_function(context, "nativeClose", G_CALLBACK(nativeClose),
                                             newFrameRef(page, frame), freeFrameRef, G_TYPE_NONE, 0);
    // The shim receives the native functions as arguments, so they never sit
    // on a global where page script could take them.
    JSCValue* shim = jsc_context_evaluate(context, kBridgeShim, -1);
    JSCValue* result = jsc_value_function_call(shim, JSC_TYPE_VALUE, post, JSC_TYPE_VALUE, close, G_TYPE_NONE);
    if (jsc_context_get_exception(context) != nullptr) jsc_context_clear_exception(context);
    if (webkit_frame_is_main_frame(frame)) {
        const bool usable = result != nullptr && jsc_value_is_function(result);
        setDispatcher(webkit_web_page_get_id(page), usable ? JSC_VALUE(g_object_ref(result)) : nullptr);
    }
    if (result != nullptr) g_object_unref(result);
    g_object_unref(shim);
    g_object_unref(close);
    g_object_unref(post);
    g_object_unref(context);
}

// A message from the host: its JSON text becomes a message event in the top
// frame, through the function the bridge script handed over, never as script source.
gboolean onHostMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), "billing.reply") != 0) return FALSE;
    GVariant* body = webkit_user_message_get_parameters(message);
    const auto found = dispatchers.find(webkit_web_page_get_id(page));
    if (body == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE_STRING) || found == dispatchers.end()) return TRUE;
    JSCValue* dispatch = found->second;
    JSCValue* result = jsc_value_function_call(dispatch, G_TYPE_STRING, g_variant_get_string(body, nullptr), G_TYPE_NONE);
    JSCContext* context = jsc_value_get_context(dispatch);
    if (jsc_context_get_exception(context) != nullptr) jsc_context_clear_exception(context);
    if (result != nullptr) g_object_unref(result);
    return TRUE;
}

void onPageGone(gpointer pageId, GObject*) { setDispatcher(GPOINTER_TO_SIZE(pageId), nullptr); }

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "send-request", G_CALLBACK(onSendRequest), nullptr);
    g_signal_connect(page, "user-message-received", G_CALLBACK(onHostMessage), nullptr);
    g_object_weak_ref(G_OBJECT(page), onPageGone, GSIZE_TO_POINTER(webkit_web_page_get_id(page)));
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* ext,
                                                                                 const GVariant* userData) {
    extension = ext;
    // The host names the address prefixes that may be requested; without
    // them nothing is allowed.
    auto* data = const_cast<GVariant*>(userData);
    if (data != nullptr && g_variant_is_of_type(data, G_VARIANT_TYPE("as"))) {
        GVariantIter iter;
        g_variant_iter_init(&iter, data);
        const char* prefix = nullptr;
        while (g_variant_iter_next(&iter, "&s", &prefix)) allowedPrefixes.emplace_back(prefix);
    }
    g_signal_connect(ext, "page-created", G_CALLBACK(onPageCreated), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowObjectCleared),
                     nullptr);
}
