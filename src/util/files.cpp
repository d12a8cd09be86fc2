/*
 * Shared file helpers: checking the program path the system reported, reading a whole file under a
 * size limit, and naming the temporary file a save writes first.
 */
#include <fstream>
#include <stdexcept>

#include "util/files.h"

namespace billing {

std::filesystem::path programFolderOf(
    std::basic_string_view<std::filesystem::path::value_type> programPath, std::size_t capacity) {
    // A path as long as the capacity may have been truncated, so it is refused along with an empty
    // one.
    if (programPath.empty() || programPath.size() >= capacity) {
        throw std::runtime_error("App path unavailable");
    }
    return std::filesystem::path(programPath).parent_path();
}

Bytes readWholeFile(const std::filesystem::path& path, std::uint64_t limit) {
    // Throws the file-system error for missing files, folders and other
    // non-regular files, so those never look like a read failure.
    const std::uint64_t size = std::filesystem::file_size(path);
    if (size > limit) throw std::runtime_error("File too large");

    Bytes bytes(static_cast<std::size_t>(size));
    // An empty file is returned without opening a stream.
    if (size == 0) return bytes;
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    if (!in) throw std::runtime_error("Could not read file");
    return bytes;
}

std::filesystem::path prepareTemporarySibling(const std::filesystem::path& target) {
    const auto folder = target.parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder);
    auto temporary = target;
    // Appends to the last name rather than adding a component: "data/a.bin" becomes
    // "data/a.bin.new".
    temporary += ".new";
    return temporary;
}

}  // namespace billing
