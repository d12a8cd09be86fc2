// The app scheme and the content filter. The scheme handler only translates
// between WebKit's request and the portable asset answer. The content filter
// blocks every load outside the app's origin: WebKit compiles filter rules
// into a file of its own, kept under a name made from the rules' digest, so a
// start only compiles when the rules (or WebKit's compiled format) changed,
// and the page never loads without the filter.
#include <string>

#include "content/assets.h"
#include "host/gtk/host_gtk.h"
#include "host/gtk/texts_gtk.h"

namespace billing::gtk {

namespace {

constexpr const char* kAppScheme = "billing";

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

}  // namespace

void registerAppScheme(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, kAppScheme, onAppSchemeRequest, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

std::string appOrigin() {
    const std::string_view prefix = assetPrefix();
    const auto hostStart = prefix.find("://") + 3;
    return std::string(prefix.substr(0, prefix.find('/', hostStart) + 1));
}

// ---- the content filter ---------------------------------------------------------

namespace {

// The name every start used to compile under, before names carried the digest.
constexpr const char* kLegacyFilterName = "app-only";

std::string filterRules() {
    // Block everything, then let the app's own origin (and its blob:
    // addresses) through; case-sensitive like every other address test here.
    // Requests for a new window pass the filter only to reach the create
    // handler, which never makes a window and hands the address on.
    const std::string origin = appOrigin();
    std::string escaped;
    for (char c : origin) {
        if (std::string_view("\\^$.|?*+()[]{}/").find(c) != std::string_view::npos) escaped += '\\';
        escaped += c;
    }
    return R"([{"trigger":{"url-filter":".*"},"action":{"type":"block"}},)"
           R"({"trigger":{"url-filter":"^)" + escaped +
           R"(","url-filter-is-case-sensitive":true},"action":{"type":"ignore-previous-rules"}},)"
           R"({"trigger":{"url-filter":"^blob:)" + escaped +
           R"(","url-filter-is-case-sensitive":true},"action":{"type":"ignore-previous-rules"}},)"
           R"({"trigger":{"url-filter":".*","resource-type":["popup"]},)"
           R"("action":{"type":"ignore-previous-rules"}}])";
}

// One start's filter lookup: the store, the name and the rules it stands for.
struct FilterJob {
    WebKitUserContentFilterStore* store;
    std::string name;
    std::string rules;
    ~FilterJob() { g_object_unref(store); }
};

void applyFilterThenLoad(WebKitUserContentFilter* filter) {
    WebKitWebView* view = hostState().mainView;
    if (view == nullptr) {
        if (filter != nullptr) webkit_user_content_filter_unref(filter);
        return;
    }
    if (filter == nullptr) {
        // Never show the page unguarded.
        guarded([] { showAttention(gtkHost(), kInterfaceFailedMessage); });
        return;
    }
    webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(view), filter);
    webkit_user_content_filter_unref(filter);
    webkit_web_view_load_uri(view, std::string(startUrl()).c_str());
}

void onFilterSaved(GObject* store, GAsyncResult* result, gpointer data) noexcept {
    GError* error = nullptr;
    WebKitUserContentFilter* filter =
        webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
    if (error != nullptr) g_error_free(error);
    delete static_cast<FilterJob*>(data);
    applyFilterThenLoad(filter);
}

void onLegacyRemoved(GObject* store, GAsyncResult* result, gpointer) noexcept {
    // Usually there is nothing to remove; either way the start goes on.
    GError* error = nullptr;
    webkit_user_content_filter_store_remove_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
    if (error != nullptr) g_error_free(error);
}

void onFilterLoaded(GObject* store, GAsyncResult* result, gpointer data) noexcept {
    auto* job = static_cast<FilterJob*>(data);
    GError* error = nullptr;
    WebKitUserContentFilter* filter =
        webkit_user_content_filter_store_load_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
    if (error != nullptr) g_error_free(error);
    if (filter != nullptr) {
        delete job;  // the finished load holds its own reference to the store
        applyFilterThenLoad(filter);
        return;
    }
    // Not compiled yet, compiled by another WebKit version, or damaged: compile now.
    webkit_user_content_filter_store_remove(job->store, kLegacyFilterName, nullptr, onLegacyRemoved, nullptr);
    GBytes* source = g_bytes_new(job->rules.data(), job->rules.size());
    webkit_user_content_filter_store_save(job->store, job->name.c_str(), source, nullptr, onFilterSaved, job);
    g_bytes_unref(source);
}

}  // namespace

void loadContentFilterThenStart(const std::filesystem::path& profileFolder) {
    std::string rules = filterRules();
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, rules.c_str(), static_cast<gssize>(rules.size()));
    std::string name = std::string("app-only-") + digest;
    g_free(digest);
    // The print view keeps its own compiled filter in the same store.
    hostState().contentFilterFolder = profileFolder / "ContentFilters";
    const std::string storeFolder = hostState().contentFilterFolder.string();
    auto* job = new FilterJob{webkit_user_content_filter_store_new(storeFolder.c_str()), std::move(name), std::move(rules)};
    webkit_user_content_filter_store_load(job->store, job->name.c_str(), nullptr, onFilterLoaded, job);
}

}  // namespace billing::gtk
