// Dialogs on GTK: the notice with the program's title, and the Save As
// dialog, the desktop's native chooser; both modal to the main window.
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "host/gtk/host_gtk.h"
#include "host/identity.h"

namespace billing::gtk {

void GtkHost::showTaskDialog(std::string_view mainInstruction, std::string_view content) {
    const std::string instruction(mainInstruction);
    const std::string text(content);
    // A repeat of a notice that is still open is dropped: a page failing the
    // same request in a loop must not bury the window under copies.
    using Notices = std::set<std::pair<std::string, std::string>>;
    static Notices openNotices;
    const auto [notice, fresh] = openNotices.emplace(instruction, text);
    if (!fresh) return;
    struct Forget {
        Notices::iterator entry;
        ~Forget() { openNotices.erase(entry); }
    } forget{notice};

    // Also on stderr: the one trace a support call or a test can read back.
    std::fprintf(stderr, "%s: %s\n", instruction.c_str(), text.c_str());
    std::fflush(stderr);

    GtkWindow* owner = hostState().mainWindow ? GTK_WINDOW(hostState().mainWindow) : nullptr;
    GtkWidget* dialog = gtk_message_dialog_new(owner, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               GTK_MESSAGE_OTHER, GTK_BUTTONS_OK, "%s", instruction.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(kWindowTitle).c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), owner == nullptr);
    // Escape and the close button answer like OK: which one was pressed is not read.
    // The dialog goes with its owner, which a close timer or a termination
    // signal can destroy while the dialog runs; our reference keeps it valid.
    g_object_ref(dialog);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    g_object_unref(dialog);
}

std::optional<std::filesystem::path> GtkHost::askSavePath(std::string_view suggestedName) {
    GtkWindow* owner = GTK_WINDOW(hostState().mainWindow);
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new("Save As", owner, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    const std::unique_ptr<GtkFileChooserNative, decltype(&g_object_unref)> owned(chooser, g_object_unref);
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, "All files");
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(files, all);  // takes the floating reference
    const std::string name(suggestedName);
    gtk_file_chooser_set_current_name(files, name.c_str());

    // Closing the window, Escape and errors all come back as something other than accept.
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) != GTK_RESPONSE_ACCEPT) return std::nullopt;
    gchar* chosen = gtk_file_chooser_get_filename(files);  // nothing for a place that is not a local file
    if (chosen == nullptr) return std::nullopt;
    std::filesystem::path path(chosen);
    g_free(chosen);
    return path;
}

}  // namespace billing::gtk
