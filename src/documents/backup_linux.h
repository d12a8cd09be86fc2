#pragma once
#include <filesystem>

namespace billing {

// The Downloads folder from what GLib reports: the user-dirs entry when it is
// an absolute path, else <home>/Downloads; "Downloads folder unavailable.
// Nothing was removed." when the home folder is not absolute either.
std::filesystem::path downloadsFolderFrom(const char* userDirsEntry, const char* home);

}  // namespace billing
