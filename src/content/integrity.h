#pragma once
#include <filesystem>
#include <span>
#include <string_view>

#include "util/bytes.h"

namespace billing {

struct ExpectedFile {
    std::string_view name;       // file name in the program folder
    std::string_view sha256Hex;  // 64 lower-case hex characters
};

inline constexpr const char* kAppFilesChangedMessage =
    "App files are missing or changed. Reinstall the official update; retain your data folders.";

// The table the build generated from the files it ships (app.bundle first).
std::span<const ExpectedFile> shippedAppFiles();

// Reads one installed file and checks it against its row; what it returns is
// exactly what was hashed, so a caller that loads these bytes loads checked bytes.
Bytes readVerifiedAppFile(const std::filesystem::path& folder, const ExpectedFile& row);

// Checks every row in order against `folder`; the first failure ends the check.
void verifyAppFiles(const std::filesystem::path& folder, std::span<const ExpectedFile> table);

// The production check: appFolder() against shippedAppFiles().
void verifyAppFiles();

}  // namespace billing
