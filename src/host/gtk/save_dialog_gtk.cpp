// The Save As dialog on GTK.
#include "host/gtk/gtk_host.h"

namespace billing::gtk {

std::optional<std::filesystem::path> GtkHost::askSavePath(std::string_view) { return std::nullopt; }

}  // namespace billing::gtk
