#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace billing::test {

// Standard Base64 of `bytes`, with padding.
std::string base64Of(std::string_view bytes);

// Points the user's Downloads folder at `folder` for as long as it lives, so
// that no test ever writes into the real home folder.
class DownloadsRedirect {
public:
    explicit DownloadsRedirect(const std::filesystem::path& folder);
    ~DownloadsRedirect();
    DownloadsRedirect(const DownloadsRedirect&) = delete;
    DownloadsRedirect& operator=(const DownloadsRedirect&) = delete;

private:
    std::filesystem::path previous_;
};

}  // namespace billing::test
