/*
 * Implements the billing-bundle command line. pack reads every regular file below a folder into a
 * sorted table of names to text, serialises it, seals it with the shipped key and writes it out.
 * check and unpack read a bundle back and decrypt it with the same key; check lists its members
 * with sizes and SHA-256, and unpack writes them below a folder. runBundleTool dispatches on the
 * first argument and checks the operand count. It turns any exception from the three commands into
 * exit code 1, while argument mistakes give 2. Paths travel as UTF-8 strings and are converted
 * with pathFromUtf8 and utf8Of at the edges.
 */
#include "billing_bundle.h"

#include <array>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "content/bundle.h"
#include "util/files.h"
#include "util/text.h"

namespace billing {

namespace {

namespace fs = std::filesystem;

// Printed to stdout for --help, and to stderr after the problem text by usageError.
constexpr std::string_view kUsage =
    "Usage:\n"
    "  billing-bundle pack <folder> <bundle>    seal every file below <folder> into <bundle>\n"
    "  billing-bundle check <bundle>            verify <bundle>, list its files and its SHA-256\n"
    "  billing-bundle unpack <bundle> <folder>  write the files held in <bundle> into <folder>\n"
    "  billing-bundle --help                    show this text\n"
    "\n"
    "Bundles are sealed with the key this program was built with; the host only\n"
    "opens bundles sealed with its own key.\n";

// Exit codes shared by runBundleTool and the commands: kFailed for any thrown error or for a check
// that finds required assets missing, kUsageError for bad arguments.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsageError = 2;

// Goes through u8string so the bytes are read as UTF-8 rather than in the narrow native encoding
// std::filesystem would use for a plain std::string.
fs::path pathFromUtf8(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string utf8Of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The generic form uses '/' as separator on every system, so a member packed on Windows or Linux
// gets the same name, and isSafeMemberName only has to split on '/'.
std::string genericUtf8Of(const fs::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

// Validity is decided by whether portable::utf8ToWide throws runtime_error; any other exception
// type propagates to the caller.
bool isUtf8(std::string_view text) {
    try {
        portable::utf8ToWide(text);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

// Joins names with ", " for error messages; an empty list gives an empty string.
std::string joined(const std::vector<std::string_view>& names) {
    std::string text;
    for (std::string_view name : names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

// Prefixes the path to the underlying error so the top-level handler prints which file failed.
Bytes readNamed(const fs::path& path, std::uint64_t limit) {
    try {
        return readWholeFile(path, limit);
    } catch (const std::exception& e) {
        throw std::runtime_error("cannot read " + utf8Of(path) + ": " + e.what());
    }
}

// Decrypts with the same key pack seals with and rethrows any failure naming the bundle; check
// then tests the required assets itself through missingAssetNames.
AppContent openForInspection(const fs::path& bundle, Bytes fileBytes) {
    try {
        return decryptBundleBytes(std::move(fileBytes), shippedBundleKey());
    } catch (const std::exception& e) {
        throw std::runtime_error("cannot open " + utf8Of(bundle) + ": " + e.what());
    }
}

// Member names become paths below the target folder; anything that could
// climb out of it or mean something else on another system is refused.
bool isSafeMemberName(std::string_view name) {
    // A leading '/' would make folder / name an absolute path, escaping the target folder.
    if (name.empty() || name.front() == '/') return false;
    // Backslash and ':' act as separators or drive markers on Windows, and an embedded NUL would
    // cut the name short; the explicit length 3 keeps the NUL in the set.
    if (name.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return false;
    std::size_t start = 0;
    // Splits on '/' and runs once past the last separator, so a trailing '/' yields an empty final
    // segment and is refused, as are "a//b", "." and "..". Example: "img/logo.svg" gives "img" and
    // "logo.svg" and passes; "img/../x" fails on "..".
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view segment = name.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        start = end + 1;
    }
    return true;
}

int pack(const fs::path& folder, const fs::path& output) {
    std::error_code ec;
    // The error_code overload makes a missing folder report "is not a folder" instead of throwing
    // a filesystem exception.
    if (!fs::is_directory(folder, ec)) throw std::runtime_error(utf8Of(folder) + " is not a folder");

    // A map keeps the members sorted, so the same folder always gives the same plaintext.
    std::map<std::string, std::string> files;
    // Directories and other entries that are not regular files are skipped.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        // Packing into the folder itself must not swallow an earlier bundle.
        if (fs::equivalent(entry.path(), output, ec)) continue;
        // Names are relative to the folder with '/' separators, e.g. folder/css/app.css becomes
        // "css/app.css".
        const std::string name = genericUtf8Of(entry.path().lexically_relative(folder));
        if (!isUtf8(name)) throw std::runtime_error("the file name " + utf8Of(entry.path()) + " is not valid UTF-8");
        // Each file is capped at the whole bundle limit, since one larger file could never fit.
        const Bytes bytes = readNamed(entry.path(), kBundleMaxBytes);
        std::string text(bytes.begin(), bytes.end());
        // Each member is stored as a text value in the table, so binary files are refused here.
        if (!isUtf8(text)) throw std::runtime_error(name + " is not UTF-8 text; a bundle can only hold text files");
        files.emplace(name, std::move(text));
    }

    std::vector<std::string_view> missing;
    // Checked before sealing, so a folder lacking a required asset, or holding it empty, never
    // produces a bundle.
    for (std::string_view required : requiredAssetNames()) {
        const auto found = files.find(std::string(required));
        if (found == files.end() || found->second.empty()) missing.push_back(required);
    }
    if (!missing.empty()) {
        throw std::runtime_error(utf8Of(folder) + " lacks required files, or holds them empty: " + joined(missing));
    }

    AppContent content = AppContent::object();
    for (auto& [name, text] : files) content[name] = std::move(text);
    // The serialised table is the plaintext; its size plus the fixed header must fit within
    // kBundleMaxBytes, the same limit check and unpack read with.
    const std::string plaintext = content.dump();
    const std::size_t total = kBundleHeaderBytes + plaintext.size();
    if (total > kBundleMaxBytes) {
        throw std::runtime_error("the bundle would be " + std::to_string(total) + " bytes; the host accepts at most " +
                        std::to_string(kBundleMaxBytes));
    }

    // A fresh random nonce per pack, so packing the same folder twice gives different bundle bytes
    // and a different SHA-256 even though the plaintext is identical.
    std::array<std::uint8_t, kBundleNonceBytes> nonce{};
    gcm::randomBytes(nonce);
    const Bytes sealed = sealBundle(plaintext, shippedBundleKey(), nonce);
    // Proves with the host's own reader that what is about to ship will load.
    openBundleBytes(sealed, shippedBundleKey());
    try {
        // The output is written only after the round trip succeeds; an error anywhere earlier
        // leaves the output path untouched.
        replaceFileAtomically(output, sealed);
    } catch (const std::exception& e) {
        throw std::runtime_error("cannot write " + utf8Of(output) + ": " + e.what());
    }

    // The digest is of the sealed bytes, the same value check prints for the file.
    std::cout << "Packed " << files.size() << " files into " << utf8Of(output) << " (" << sealed.size()
              << " bytes)\nSHA-256 " << hexLower(sha256Digest(sealed)) << '\n';
    return kOk;
}

int check(const fs::path& bundle) {
    // The digest and size are taken before fileBytes is moved into the decryptor.
    Bytes fileBytes = readNamed(bundle, kBundleMaxBytes);
    const std::string digest = hexLower(sha256Digest(fileBytes));
    const std::size_t fileSize = fileBytes.size();
    const AppContent content = openForInspection(bundle, std::move(fileBytes));
    // A bundle that decrypts to anything other than a table of files is an error, exit 1.
    if (!content.is_object()) throw std::runtime_error(utf8Of(bundle) + " opens, but holds no table of files");

    // Members that are not strings are listed as "(not text)" rather than failing, so the whole
    // table is shown before missing assets are reported.
    for (const auto& [name, value] : content.items()) {
        if (value.is_string()) {
            std::cout << std::setw(12) << value.get_ref<const std::string&>().size() << "  " << name << '\n';
        } else {
            std::cout << std::setw(12) << "(not text)" << "  " << name << '\n';
        }
    }
    std::cout << content.size() << " files, " << fileSize << " bytes\nSHA-256 " << digest << '\n';

    // The listing is printed either way, but the exit code is 1 when required assets are missing,
    // empty or not text.
    const std::vector<std::string_view> missing = missingAssetNames(content);
    if (!missing.empty()) {
        std::cerr << "billing-bundle: the host would refuse " << utf8Of(bundle)
                  << "; required files missing, empty or not text: " << joined(missing) << '\n';
        return kFailed;
    }
    return kOk;
}

int unpack(const fs::path& bundle, const fs::path& folder) {
    const AppContent content = openForInspection(bundle, readNamed(bundle, kBundleMaxBytes));
    if (!content.is_object()) throw std::runtime_error(utf8Of(bundle) + " opens, but holds no table of files");

    // Everything is checked before the first file is written.
    for (const auto& [name, value] : content.items()) {
        // One unsafe name or non-text member aborts before any write, so a bad bundle leaves the
        // folder unchanged.
        if (!isSafeMemberName(name)) throw std::runtime_error("refusing the unsafe file name \"" + name + "\" in the bundle");
        if (!value.is_string()) throw std::runtime_error(name + " in the bundle is not text");
    }
    for (const auto& [name, value] : content.items()) {
        // Names passed isSafeMemberName, so the target stays below the folder; e.g. "img/logo.svg"
        // creates folder/img first.
        const fs::path target = folder / pathFromUtf8(name);
        const std::string& text = value.get_ref<const std::string&>();
        try {
            fs::create_directories(target.parent_path());
            // The text bytes are written as they are, without re-encoding.
            replaceFileAtomically(target, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        } catch (const std::exception& e) {
            throw std::runtime_error("cannot write " + utf8Of(target) + ": " + e.what());
        }
    }
    std::cout << "Unpacked " << content.size() << " files into " << utf8Of(folder) << '\n';
    return kOk;
}

// Writes the problem, a blank line, then the usage text, all to stderr.
int usageError(std::string_view problem) {
    std::cerr << "billing-bundle: " << problem << "\n\n" << kUsage;
    return kUsageError;
}

}  // namespace

int runBundleTool(std::span<const std::string> args) {
    if (args.empty()) return usageError("no command given");
    const std::string& command = args[0];
    if (command == "--help" || command == "-h") {
        std::cout << kUsage;
        return kOk;
    }
    // args[0] is the command, so operands counts only what follows it.
    const std::size_t operands = args.size() - 1;
    // Wrong operand counts return a usage error without throwing; only failures inside pack, check
    // and unpack reach the catch.
    try {
        if (command == "pack") {
            if (operands != 2) return usageError("pack needs a folder and a bundle file");
            return pack(pathFromUtf8(args[1]), pathFromUtf8(args[2]));
        }
        if (command == "check") {
            if (operands != 1) return usageError("check needs one bundle file");
            return check(pathFromUtf8(args[1]));
        }
        if (command == "unpack") {
            if (operands != 2) return usageError("unpack needs a bundle file and a folder");
            return unpack(pathFromUtf8(args[1]), pathFromUtf8(args[2]));
        }
    } catch (const std::exception& e) {
        std::cerr << "billing-bundle: " << e.what() << '\n';
        return kFailed;
    }
    // Reached for any command other than the three and --help or -h.
    return usageError("unknown command \"" + command + "\"");
}

}  // namespace billing
