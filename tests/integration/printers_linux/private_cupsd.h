#pragma once
#include <sys/types.h>

#include <cups/cups.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.h"

namespace billing::test {

// A CUPS server of the test's own: its own folders, a unix socket and no
// network port, a stand-in socket backend, and libcups in this process
// pointed at it (CUPS_SERVER) with a temporary HOME and no LPDEST/PRINTER.
class PrivateCupsd {
public:
    explicit PrivateCupsd(std::string_view extraConfig = {});
    ~PrivateCupsd();
    PrivateCupsd(const PrivateCupsd&) = delete;
    PrivateCupsd& operator=(const PrivateCupsd&) = delete;

    std::string socketPath() const { return (folder_ / "cups.sock").string(); }
    const std::filesystem::path& home() const { return home_; }

    // A raw queue (no driver) that the stand-in backend feeds to HOST:PORT.
    void addRawQueue(std::string_view name, std::string_view host, unsigned port);
    void setDefault(std::string_view name);
    void rejectJobs(std::string_view name);

    struct Job {
        int id;
        std::string title;
        std::string format;
        ipp_jstate_t state;
    };
    std::vector<Job> jobs(std::string_view queue);

private:
    void admin(ipp_op_t operation, std::string_view name, void (*fill)(ipp_t*, const void*), const void* data);

    TempDir folder_;
    std::filesystem::path home_;
    pid_t pid_ = -1;
};

}  // namespace billing::test
