#include <glib.h>

#include <cstdlib>
#include <stdexcept>

#include "documents_test_support.h"
#include "support/test_support.h"

namespace billing::test {
namespace {

// One private home for the whole test process, set before GLib first reads
// (and caches) the home and configuration folders.
const std::filesystem::path& privateHome() {
    static TempDir home;
    static const bool set = [] {
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        std::filesystem::create_directories(home / ".config");
        return true;
    }();
    (void)set;
    return home.path();
}

std::filesystem::path userDirsFile() { return privateHome() / ".config" / "user-dirs.dirs"; }

}  // namespace

DownloadsRedirect::DownloadsRedirect(const std::filesystem::path& folder) {
    writeFile(userDirsFile(), "# test\nXDG_DOWNLOAD_DIR=\"" + folder.string() + "\"\n");
    g_reload_user_special_dirs_cache();
}

// GLib keeps the old entry when the file no longer names one, so the file
// stays; the next redirect rewrites it.
DownloadsRedirect::~DownloadsRedirect() = default;

}  // namespace billing::test
