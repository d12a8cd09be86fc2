// Runs inside the browser's web process. Two jobs: cancel every request the
// content filter cannot see (data:, blob: of other origins), and carry page
// messages to the host together with the sending frame's document address,
// and the host's messages back to the top frame's listeners.
#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include <string>
#include <unordered_map>
#include <utility>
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

// The page's bridge runs on every message in both directions, so it speaks
// the engine's C interface: the GLib wrappers would make a GObject for every
// value, context and argument on the way.
JSStringRef jsName(const char* name) { return JSStringCreateWithUTF8CString(name); }

// A UTF-8 copy (g_malloc) of a script string, and its length without the
// closing NUL; null for any other value or text that has no UTF-8 form.
char* utf8Copy(JSContextRef context, JSValueRef value, size_t* length = nullptr) {
    if (value == nullptr || !JSValueIsString(context, value)) return nullptr;
    JSStringRef text = JSValueToStringCopy(context, value, nullptr);
    if (text == nullptr) return nullptr;
    const size_t size = JSStringGetMaximumUTF8CStringSize(text);
    char* out = static_cast<char*>(g_try_malloc(size));
    const size_t written = out != nullptr ? JSStringGetUTF8CString(text, out, size) : 0;
    JSStringRelease(text);
    if (out != nullptr && (written == 0 || !g_utf8_validate(out, static_cast<gssize>(written - 1), nullptr))) {
        g_clear_pointer(&out, g_free);
    }
    if (out != nullptr && length != nullptr) *length = written - 1;
    return out;
}

WebKitScriptWorld* privateWorld() {
    static WebKitScriptWorld* world = webkit_script_world_new_with_name("billing-bridge");
    return world;
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
JSGlobalContextRef frameContext(WebKitFrame* frame, WebKitScriptWorld* world) {
    return webkit_frame_get_javascript_context_for_script_world(frame, world);
}
G_GNUC_END_IGNORE_DEPRECATIONS

// The frame's document address, read in a world of our own: the frame's own
// URI property lags behind during refused navigations and is empty for srcdoc
// frames, and page script cannot reach this world's objects. Null when the
// frame has no document.
char* documentUrl(WebKitFrame* frame) {
    static JSStringRef documentName = jsName("document");
    static JSStringRef urlName = jsName("URL");
    JSGlobalContextRef context = frameContext(frame, privateWorld());
    if (context == nullptr) return nullptr;
    JSValueRef document = JSObjectGetProperty(context, JSContextGetGlobalObject(context), documentName, nullptr);
    if (document == nullptr || !JSValueIsObject(context, document)) return nullptr;
    return utf8Copy(context, JSObjectGetProperty(context, JSValueToObject(context, document, nullptr), urlName, nullptr));
}

// Per page: the function the bridge script returned in the top frame's
// current document, which hands one host message to the page's listeners.
struct Dispatch {
    JSGlobalContextRef context;
    JSObjectRef function;
};
std::unordered_map<guint64, Dispatch> dispatchers;

void setDispatcher(guint64 pageId, JSGlobalContextRef context, JSValueRef dispatch) noexcept {
    auto found = dispatchers.find(pageId);
    if (found != dispatchers.end()) {
        JSValueUnprotect(found->second.context, found->second.function);
        JSGlobalContextRelease(found->second.context);
        dispatchers.erase(found);
    }
    if (context == nullptr || dispatch == nullptr || !JSValueIsObject(context, dispatch)) return;
    JSObjectRef function = JSValueToObject(context, dispatch, nullptr);
    if (function == nullptr || !JSObjectIsFunction(context, function)) return;
    try {
        dispatchers.emplace(pageId, Dispatch{JSGlobalContextRetain(context), function});
        JSValueProtect(context, function);
    } catch (...) {
        JSGlobalContextRelease(context);
    }
}

// The frame a native function belongs to, held weakly: frames go away while
// scripts may still hold the function.
struct FrameRef {
    GWeakRef frame;
    guint64 pageId;
};

void freeFrameRef(JSObjectRef function) noexcept {
    auto* ref = static_cast<FrameRef*>(JSObjectGetPrivate(function));
    if (ref == nullptr) return;
    g_weak_ref_clear(&ref->frame);
    delete ref;
}

// The frame and page behind a native function, or null ones when either is gone.
std::pair<WebKitFrame*, WebKitWebPage*> target(JSObjectRef function) {
    auto* ref = static_cast<FrameRef*>(JSObjectGetPrivate(function));
    auto* frame = ref != nullptr ? static_cast<WebKitFrame*>(g_weak_ref_get(&ref->frame)) : nullptr;
    if (frame == nullptr) return {nullptr, nullptr};
    WebKitWebPage* page = webkit_web_extension_get_page(extension, ref->pageId);
    if (page == nullptr) g_clear_object(&frame);
    return {frame, page};
}

JSValueRef nativePost(JSContextRef context, JSObjectRef function, JSObjectRef, size_t count,
                      const JSValueRef arguments[], JSValueRef*) noexcept {
    auto [frame, page] = target(function);
    if (frame == nullptr) return JSValueMakeUndefined(context);
    size_t length = 0;
    char* json = count == 1 ? utf8Copy(context, arguments[0], &length) : nullptr;
    char* url = json != nullptr ? documentUrl(frame) : nullptr;
    if (json != nullptr && url != nullptr) {
        // The request text was checked by utf8Copy; a second check of a 30 MB
        // text would only cost time.
        GBytes* bytes = g_bytes_new_take(json, length + 1);
        GVariant* text = g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes, TRUE);
        g_bytes_unref(bytes);
        GVariant* parts[] = {g_variant_new_take_string(url), g_variant_new_boolean(webkit_frame_is_main_frame(frame)),
                             text};
        webkit_web_page_send_message_to_view(page, webkit_user_message_new("billing.bridge", g_variant_new_tuple(parts, 3)),
                                             nullptr, nullptr, nullptr);
    } else {
        g_free(url);
        g_free(json);
    }
    g_object_unref(frame);
    return JSValueMakeUndefined(context);
}

// Only the top frame's close means the window; WebKit ignores it elsewhere too.
JSValueRef nativeClose(JSContextRef context, JSObjectRef function, JSObjectRef, size_t, const JSValueRef[],
                       JSValueRef*) noexcept {
    auto [frame, page] = target(function);
    if (frame == nullptr) return JSValueMakeUndefined(context);
    if (webkit_frame_is_main_frame(frame)) {
        webkit_web_page_send_message_to_view(page, webkit_user_message_new("billing.close", nullptr), nullptr,
                                             nullptr, nullptr);
    }
    g_object_unref(frame);
    return JSValueMakeUndefined(context);
}

JSClassRef nativeFunctionClass(const char* name, JSObjectCallAsFunctionCallback call) {
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.className = name;
    definition.callAsFunction = call;
    definition.finalize = freeFrameRef;
    return JSClassCreate(&definition);
}

JSObjectRef newNativeFunction(JSContextRef context, JSClassRef type, WebKitWebPage* page, WebKitFrame* frame) {
    auto* ref = new FrameRef;
    g_weak_ref_init(&ref->frame, frame);
    ref->pageId = webkit_web_page_get_id(page);
    return JSObjectMake(context, type, ref);
}

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) noexcept {
    // Only the app's own documents get the bridge: a document loaded as text
    // (the print view's bill) or any other address never sees it.
    char* url = documentUrl(frame);
    const bool allowed = allowedRequest(url);
    g_free(url);
    if (!allowed) {
        // Host messages never go to a top document without the bridge.
        if (webkit_frame_is_main_frame(frame)) setDispatcher(webkit_web_page_get_id(page), nullptr, nullptr);
        return;
    }
    static JSClassRef postClass = nativeFunctionClass("nativePost", nativePost);
    static JSClassRef closeClass = nativeFunctionClass("nativeClose", nativeClose);
    static JSStringRef shimSource = jsName(kBridgeShim);
    JSGlobalContextRef context = frameContext(frame, world);
    if (context == nullptr) return;
    try {
        // The shim receives the native functions as arguments, so they never sit
        // on a global where page script could take them.
        const JSValueRef natives[] = {newNativeFunction(context, postClass, page, frame),
                                      newNativeFunction(context, closeClass, page, frame)};
        JSValueRef shim = JSEvaluateScript(context, shimSource, nullptr, nullptr, 1, nullptr);
        JSObjectRef shimFunction = shim != nullptr && JSValueIsObject(context, shim)
                                       ? JSValueToObject(context, shim, nullptr)
                                       : nullptr;
        JSValueRef dispatch = shimFunction != nullptr
                                  ? JSObjectCallAsFunction(context, shimFunction, nullptr, 2, natives, nullptr)
                                  : nullptr;
        if (webkit_frame_is_main_frame(frame)) setDispatcher(webkit_web_page_get_id(page), context, dispatch);
    } catch (...) {
    }
}

// A message from the host: its JSON text becomes a message event in the top
// frame, through the function the bridge script handed over, never as script source.
gboolean onHostMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) noexcept {
    if (g_strcmp0(webkit_user_message_get_name(message), "billing.reply") != 0) return FALSE;
    GVariant* body = webkit_user_message_get_parameters(message);
    const auto found = dispatchers.find(webkit_web_page_get_id(page));
    if (body == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE_STRING) || found == dispatchers.end()) return TRUE;
    const Dispatch& dispatch = found->second;
    JSStringRef text = JSStringCreateWithUTF8CString(g_variant_get_string(body, nullptr));
    const JSValueRef argument = JSValueMakeString(dispatch.context, text);
    JSStringRelease(text);
    JSObjectCallAsFunction(dispatch.context, dispatch.function, nullptr, 1, &argument, nullptr);
    return TRUE;
}

void onPageGone(gpointer pageId, GObject*) noexcept { setDispatcher(GPOINTER_TO_SIZE(pageId), nullptr, nullptr); }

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
