/*
 * Builds a complete CUPS server tree inside the test's temporary folder and writes a cupsd.conf
 * that listens only on a unix socket, plus a cups-files.conf that keeps every directory and log in
 * that tree. The socket backend is a copy of the test's socket_backend.py. CUPS_SERVER and HOME
 * are then set in this process so that libcups talks to this server. The constructor runs cupsd in
 * the foreground and returns only once it accepts connections, or throws with its logs.
 * addRawQueue, setDefault and rejectJobs each send one IPP admin request through admin and throw
 * on an error status; jobs lists every job on a queue, finished ones included.
 */
#include "private_cupsd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "printers/cups_spooler.h"

namespace billing::test {

namespace fs = std::filesystem;

namespace {

std::string printerUri(std::string_view name) {
    char uri[HTTP_MAX_URI];
    // Copied because a string_view need not end in a null byte.
    const std::string queue(name);
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     queue.c_str());
    return uri;
}

// Status codes above IPP_STATUS_OK_EVENTS_COMPLETE are outside the successful range, so any of
// them throws with libcups' text for the last request.
void check(const char* what) {
    if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
        throw std::runtime_error(std::string(what) + ": " + cupsLastErrorString());
}

}  // namespace

PrivateCupsd::PrivateCupsd(std::string_view extraConfig) {
    const fs::path root = folder_.path();
    // Every directory named in the two config files is created first.
    for (const char* sub : {"spool", "cache", "state", "log", "tmp", "conf", "bin/backend", "home"})
        fs::create_directories(root / sub);
    // Only existing system folders are linked, so ServerBin provides the system's daemon, filter
    // and notifier programs next to a backend folder that holds only the copied socket backend.
    for (const char* sub : {"daemon", "filter", "notifier"})
        if (fs::exists(fs::path("/usr/lib/cups") / sub)) fs::create_directory_symlink(fs::path("/usr/lib/cups") / sub, root / "bin" / sub);
    const fs::path backend = root / "bin/backend/socket";
    fs::copy_file(fs::path(BILLING_PRINTERS_LINUX_TEST_DIR) / "socket_backend.py", backend);
    // Owner-only: CUPS then runs it as root, like its own socket backend.
    fs::permissions(backend, fs::perms::owner_all, fs::perm_options::replace);
    // The HOME given to libcups, so no per-user configuration outside the folder is read.
    home_ = root / "home";

    // Listen names only the socket, so no TCP port is opened. extraConfig is inserted before the
    // Location block, which allows every request without authentication. PreserveJobHistory keeps
    // finished jobs for jobs(), and abort-job cancels a job whose backend fails.
    writeFile(root / "cupsd.conf", "LogLevel info\nListen " + socketPath() +
                                       "\nBrowsing Off\nWebInterface No\nDefaultAuthType None\n"
                                       "PreserveJobHistory On\nPreserveJobFiles On\nErrorPolicy abort-job\n" +
                                       std::string(extraConfig) +
                                       "\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n");
    // Every directory and log is placed inside root; ServerBin is the bin folder prepared above.
    writeFile(root / "cups-files.conf", "ServerRoot " + (root / "conf").string() + "\nServerBin " +
                                            (root / "bin").string() + "\nRequestRoot " + (root / "spool").string() +
                                            "\nTempDir " + (root / "tmp").string() + "\nCacheDir " +
                                            (root / "cache").string() + "\nStateDir " + (root / "state").string() +
                                            "\nErrorLog " + (root / "log/error_log").string() + "\nAccessLog " +
                                            (root / "log/access_log").string() + "\nPageLog " +
                                            (root / "log/page_log").string() + "\n");

    ::setenv("CUPS_SERVER", socketPath().c_str(), 1);
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("LPDEST");
    ::unsetenv("PRINTER");

    // Built in the parent, so the child only passes existing c_str pointers to execl.
    const std::string conf = (root / "cupsd.conf").string();
    const std::string files = (root / "cups-files.conf").string();
    const std::string log = (root / "log/cupsd.out").string();
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec; the server ends with the test.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Same output redirection as the bus helper: after dup2 the original descriptor closes at
        // exec, and if open fails the child keeps the parent's output.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr);
        ::_exit(127);
    }
    // cupsd gets up to 15 seconds, polled every 20 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        // Ready means the socket file exists and a CupsConnection to it tests true.
        if (fs::exists(socketPath()) && CupsConnection()) return;
        int status = 0;
        // If cupsd has already exited, for example on a bad config, waiting longer cannot help;
        // the child is reaped here, so its pid is cleared.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The message carries cupsd's own output and, if it was written, its error_log.
    throw std::runtime_error("the private cupsd did not start: " + readFileText(log) +
                             (fs::exists(root / "log/error_log") ? readFileText(root / "log/error_log") : ""));
}

// SIGTERM, then up to 250 polls of 20 ms (about 5 seconds), then SIGKILL and a blocking wait.
PrivateCupsd::~PrivateCupsd() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 250; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

// Opens a new connection for each request, sets printer-uri to the queue, lets fill add more
// attributes from data, and posts the request to /admin/.
void PrivateCupsd::admin(ipp_op_t operation, std::string_view name, void (*fill)(ipp_t*, const void*),
                         const void* data) {
    CupsConnection http;
    if (!http) throw std::runtime_error("no connection to the private cupsd");
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri(name).c_str());
    if (fill != nullptr) fill(request, data);
    // cupsDoRequest consumes the request; the response is dropped unread, and its status is taken
    // from cupsLastError in check.
    ippDelete(cupsDoRequest(http.get(), request, "/admin/"));
    // The operation's name starts the error text, e.g. "CUPS-Add-Modify-Printer: " followed by
    // libcups' message.
    check(ippOpString(operation));
}

void PrivateCupsd::addRawQueue(std::string_view name, std::string_view host, unsigned port) {
    const std::string device = "socket://" + std::string(host) + ":" + std::to_string(port);
    // A lambda without captures converts to the plain function pointer admin takes, so the device
    // URI is passed through data and cast back.
    admin(IPP_OP_CUPS_ADD_MODIFY_PRINTER, name,
          [](ipp_t* request, const void* data) {
              ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr,
                           static_cast<const std::string*>(data)->c_str());
              // Accepting and idle from the start, so jobs can be submitted at once.
              ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
              ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
          },
          &device);
}

void PrivateCupsd::setDefault(std::string_view name) { admin(IPP_OP_CUPS_SET_DEFAULT, name, nullptr, nullptr); }

void PrivateCupsd::rejectJobs(std::string_view name) { admin(IPP_OP_CUPS_REJECT_JOBS, name, nullptr, nullptr); }

// Lists the queue's jobs for all users (0), finished ones included (CUPS_WHICHJOBS_ALL); this
// relies on the job history that cupsd.conf keeps.
std::vector<PrivateCupsd::Job> PrivateCupsd::jobs(std::string_view queue) {
    CupsConnection http;
    if (!http) throw std::runtime_error("no connection to the private cupsd");
    cups_job_t* list = nullptr;
    const std::string name(queue);
    const int count = cupsGetJobs2(http.get(), &list, name.c_str(), 0, CUPS_WHICHJOBS_ALL);
    std::vector<Job> out;
    // A null title or format becomes an empty string.
    for (int i = 0; i < count; ++i)
        out.push_back({list[i].id, list[i].title ? list[i].title : "", list[i].format ? list[i].format : "",
                       list[i].state});
    // Runs after the strings were copied into out, so nothing refers to the freed array.
    cupsFreeJobs(count, list);
    return out;
}

}  // namespace billing::test
