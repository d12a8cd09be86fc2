#include "content/integrity.h"

#include <stdexcept>
#include <string>
#include <system_error>

#include "content/bundle.h"
#include "util/files.h"
#include "util/text.h"

namespace billing {

namespace {

std::filesystem::path fileNamed(const std::filesystem::path& folder, std::string_view name) {
    return folder / std::filesystem::path(std::u8string(name.begin(), name.end()));
}

}  // namespace

Bytes readVerifiedAppFile(const std::filesystem::path& folder, const ExpectedFile& row) {
    const std::filesystem::path path = fileNamed(folder, row.name);
    // A folder, device or pipe in a file's place is no shipped file; reading
    // a pipe could also block start-up indefinitely.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) throw std::runtime_error(kAppFilesChangedMessage);

    Bytes contents = readWholeFile(path, kBundleMaxBytes);
    if (hexLower(sha256Digest(contents)) != row.sha256Hex) throw std::runtime_error(kAppFilesChangedMessage);
    return contents;
}

void verifyAppFiles(const std::filesystem::path& folder, std::span<const ExpectedFile> table) {
    for (const ExpectedFile& row : table) readVerifiedAppFile(folder, row);
}

}  // namespace billing
