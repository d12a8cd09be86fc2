#pragma once
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "util/bytes.h"

namespace billing {

// Folder of the running program file: "App path unavailable".
std::filesystem::path appFolder();

// Per-user private folder, created with its parents on every call:
// "Private app folder unavailable" or the filesystem error "cannot create directories".
std::filesystem::path privateAppFolder();

// Whole file under a byte limit: filesystem error "cannot get file size",
// "File too large" (before anything is allocated), "Could not read file".
Bytes readWholeFile(const std::filesystem::path& path, std::uint64_t limit);

// The target holds exactly `bytes` on return, or keeps its old content:
// "Could not save secure storage" or the filesystem error "cannot create directories".
void replaceFileAtomically(const std::filesystem::path& target, ByteView bytes);

// The folder part of the program path that the system wrote into a buffer of
// `capacity` units. An empty path means the call failed; one that fills the
// buffer may have been cut short. Both fail with "App path unavailable".
inline constexpr std::size_t kProgramPathCapacity = 32'768;
std::filesystem::path programFolderOf(
    std::basic_string_view<std::filesystem::path::value_type> programPath, std::size_t capacity);

// The first step of both platforms' replaceFileAtomically: the target's folder
// exists afterwards ("cannot create directories" otherwise) and the result is
// the temporary sibling, the target's full name followed by ".new".
std::filesystem::path prepareTemporarySibling(const std::filesystem::path& target);

inline constexpr const char* kPrivateFolderName = "Tavrin Billing Offline";

}  // namespace billing
