#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "util/bytes.h"

namespace billing::test {

// A fresh folder under the system temp folder, removed with its contents when
// the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& path, std::string_view bytes);
void writeFile(const std::filesystem::path& path, ByteView bytes);
std::string readFileText(const std::filesystem::path& path);
Bytes toBytes(std::string_view text);

// Runs `fn` and returns the text of the std::exception it raised ("" if none).
template <class Fn>
std::string errorOf(Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

}  // namespace billing::test
