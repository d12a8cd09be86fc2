// The Linux desktop program: start-up in a fixed order, one UI thread, and a
// fixed teardown. Every start-up failure ends in the attention dialog.
#include <glib-unix.h>

#include <cstdio>
#include <exception>
#include <string>

#include "content/bundle.h"
#include "content/integrity.h"
#include "host/gtk/host_gtk.h"
#include "host/gtk/texts_gtk.h"
#include "host/identity.h"
#include "host/routes.h"
#include "printers/jobs.h"
#include "util/files.h"

namespace {

using namespace billing;
using namespace billing::gtk;

gboolean onTerminationSignal(gpointer) noexcept {
    // The session or a service manager asks us to end: the same close as the window's.
    guarded(requestClose);
    return G_SOURCE_CONTINUE;
}

int run() {
    HostState& state = hostState();
    try {
        if (!acquireInstanceLock()) {
            gtkHost().showTaskDialog(kAlreadyOpenInstruction, kAlreadyOpenContent);
            return 0;
        }
        startSandboxProbe();
        state.content = openAppBundle();
        registerRoutes(dispatcher(), documentPrinter(), systemPrinterPlatform(), [] { verifyAppFiles(); });

        createMainWindow();
        const auto programFolder = appFolder();
        stageWebExtension(programFolder);
        requireBrowserSandbox();
        createBrowser(privateAppFolder() / kProfileFolderName);
    } catch (const std::exception& e) {
        showAttention(gtkHost(), e.what());
        shutdownHost();
        return 1;
    }

    g_unix_signal_add(SIGTERM, onTerminationSignal, nullptr);
    g_unix_signal_add(SIGINT, onTerminationSignal, nullptr);
    gtk_main();
    shutdownHost();
    return 0;
}

}  // namespace

int main() {
    // Before the toolkit reads its own variables and before any browser process inherits them.
    scrubBrowserEnvironment();
    g_set_prgname(std::string(kApplicationId).c_str());
    g_set_application_name(std::string(kApplicationName).c_str());
    // The command line is not read, not even by the toolkit, whose options
    // would load modules of their own (--gtk-module).
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(kApplicationName.size()), kApplicationName.data(),
                     static_cast<int>(kNoDisplayMessage.size()), kNoDisplayMessage.data());
        return 1;
    }
    installProgramIcons();
    return run();
}
