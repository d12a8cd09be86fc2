// The Save As dialog on GTK: the desktop's native chooser, modal to the main window.
#include <memory>

#include "host/gtk/gtk_host.h"

namespace billing::gtk {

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
