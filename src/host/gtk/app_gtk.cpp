// The application around the window: the environment the browser inherits,
// the one-instance lock, the program's icons, the staged web-process
// extension and the check that the browser's sandbox can run.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/integrity.h"
#include "host/gtk/host_gtk.h"
#include "host/gtk/texts_gtk.h"
#include "host/identity.h"
#include "util/files.h"

extern "C" char** environ;

namespace billing::gtk {

void scrubBrowserEnvironment() {
    // What a parent environment could use to open up or redirect the browser
    // and the toolkit. Among those the installed WebKitGTK honours:
    //   WEBKIT_INSPECTOR_SERVER, WEBKIT_INSPECTOR_HTTP_SERVER  remote inspector,
    //       served even with developer extras off;
    //   WEBKIT_INJECTED_BUNDLE_PATH  another injected bundle: ours, and with it
    //       the bridge and the request guard, silently never loads;
    //   WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS, WEBKIT_FORCE_SANDBOX,
    //       WEBKIT_ENABLE_DEBUG_PERMISSIONS_IN_SANDBOX  sandbox switches;
    //   WEBKIT_DEBUG, WEBKIT_GST_*, WEBKIT_USE_PORTAL  logging and media paths;
    //   JSC_*  engine options (JIT, dumps to files, function overrides from a file);
    //   GST_PLUGIN_PATH*, GST_REGISTRY, GST_PLUGIN_SCANNER  code loaded into the
    //       web process for media; GIO_EXTRA_MODULES, GTK_MODULES, GTK3_MODULES,
    //       GTK_PATH  code loaded by the toolkit; GTK_DEBUG=interactive opens
    //       its inspector; GDK_PIXBUF_MODULE*, GCONV_PATH, GBM/LIBVA/VK driver
    //       paths  more code loaded on the way; LD_*  loader hooks of the child
    //       processes; proxies.
    static constexpr const char* prefixes[] = {
        "WEBKIT_", "WEBKIT2_", "JSC_", "GST_", "GIO_", "GTK_MODULES", "GTK3_MODULES", "GTK_PATH", "GTK_EXE_PREFIX",
        "GTK_IM_MODULE_FILE", "GTK_DEBUG", "GDK_DEBUG", "G_DEBUG", "G_MESSAGES_DEBUG", "GSETTINGS_BACKEND",
        "GSETTINGS_SCHEMA_DIR", "LD_PRELOAD", "LD_AUDIT", "LD_LIBRARY_PATH", "LIBGL_DRIVERS_PATH",
        "__EGL_VENDOR_LIBRARY", "GBM_BACKENDS_PATH", "LIBVA_DRIVERS_PATH", "VK_ICD_FILENAMES", "VK_DRIVER_FILES",
        "VK_LAYER_PATH", "VK_ADD_LAYER_PATH", "GDK_PIXBUF_MODULE", "GCONV_PATH", "MALLOC_", "http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy",
        "HTTP_PROXY", "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY", "NO_PROXY",
    };
    std::vector<std::string> names;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        const std::string_view name = variable.substr(0, variable.find('='));
        for (const char* prefix : prefixes) {
            if (name.starts_with(prefix)) {
                names.emplace_back(name);
                break;
            }
        }
    }
    for (const auto& name : names) g_unsetenv(name.c_str());
}

bool acquireInstanceLock() {
    // One instance per logon session: the lock lives in the session's runtime
    // folder and is released by the system when the process ends.
    const std::string folder = g_get_user_runtime_dir();
    g_mkdir_with_parents(folder.c_str(), 0700);
    const std::string path = folder + "/" + std::string(kInstanceName) + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    return true;  // held until the process ends
}

void installProgramIcons() {
    GList* icons = nullptr;
    for (int size : {16, 20, 24, 32, 40, 48, 64, 128, 256}) {
        const std::string path = "/com/quelb/tavrin-billing/icons/icon-" + std::to_string(size) + ".png";
        GdkPixbuf* icon = gdk_pixbuf_new_from_resource(path.c_str(), nullptr);
        if (icon != nullptr) icons = g_list_append(icons, icon);
    }
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
}

void stageWebExtension(const std::filesystem::path& programFolder) {
    // The browser loads every library in its extension folder, so it gets a
    // private folder holding exactly the bytes that were just checked.
    const std::span<const ExpectedFile> table = shippedAppFiles();
    const ExpectedFile* row = nullptr;
    for (const auto& candidate : table) {
        if (candidate.name == kExtensionFileName) row = &candidate;
    }
    if (row == nullptr) throw std::runtime_error(std::string(kLoaderFailedMessage));
    const Bytes library = readVerifiedAppFile(programFolder, *row);

    const std::string runtime = g_get_user_runtime_dir();
    g_mkdir_with_parents(runtime.c_str(), 0700);
    std::string folderTemplate = runtime + "/" + std::string(kInstanceName) + "-extension-XXXXXX";
    if (g_mkdtemp_full(folderTemplate.data(), 0700) == nullptr) {
        throw std::runtime_error(std::string(kLoaderFailedMessage));
    }
    hostState().extensionFolder = folderTemplate;

    const std::string path = folderTemplate + "/" + kExtensionFileName;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0500);
    if (fd < 0) throw std::runtime_error(std::string(kLoaderFailedMessage));
    std::size_t written = 0;
    while (written < library.size()) {
        const ssize_t n = write(fd, library.data() + written, library.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0 || written != library.size()) {
        throw std::runtime_error(std::string(kLoaderFailedMessage));
    }
}

namespace {
GPid sandboxProbe = 0;  // 0: not started; -1: could not be started
}  // namespace

void startSandboxProbe() {
    if (sandboxProbe != 0) return;
    // Without a working bubblewrap the browser aborts the whole program when
    // it starts its first process; find out first, while the rest of the
    // start-up goes on, and say what to do.
    const char* probe[] = {"/usr/bin/bwrap", "--ro-bind", "/", "/", "--unshare-all", "--die-with-parent",
                           "/bin/true", nullptr};
    GPid pid = 0;
    const gboolean spawned = g_spawn_async(
        nullptr, const_cast<char**>(probe), nullptr,
        static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
        nullptr, nullptr, &pid, nullptr);
    sandboxProbe = spawned ? pid : -1;
}

void requireBrowserSandbox() {
    startSandboxProbe();
    int status = -1;
    bool worked = false;
    if (sandboxProbe > 0) {
        pid_t ended = -1;
        do {
            ended = waitpid(sandboxProbe, &status, 0);
        } while (ended < 0 && errno == EINTR);
        worked = ended == sandboxProbe && g_spawn_check_wait_status(status, nullptr);
        g_spawn_close_pid(sandboxProbe);
    }
    sandboxProbe = -1;  // asked once per process
    const bool proxyPresent = g_file_test("/usr/bin/xdg-dbus-proxy", G_FILE_TEST_IS_EXECUTABLE);
    if (!worked || !proxyPresent) throw std::runtime_error(std::string(kSandboxMessage));
}

}  // namespace billing::gtk
