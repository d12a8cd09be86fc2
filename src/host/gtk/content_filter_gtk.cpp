// The content filter that blocks every load outside the app's origin. WebKit
// compiles filter rules into a file of its own; the compiled filter is kept
// under a name made from the rules' digest, so a start only compiles when
// the rules (or WebKit's compiled format) changed, and the page never loads
// without the filter.
#include <string>

#include "content/assets.h"
#include "host/gtk/gtk_host.h"

namespace billing::gtk {

namespace {

constexpr const char* kInterfaceMessage = "Billing could not open its interface. Update WebKitGTK and retry.";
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
        guarded([] { showAttention(gtkHost(), kInterfaceMessage); });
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
