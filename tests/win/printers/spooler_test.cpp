// winspool under Wine against the private CUPS server that
// run_spooler_tests.sh starts: queues "Receipt80" (the default), "Kitchen"
// and "Kassen-Drücker", each handing every job it prints to one file in the
// folder named by BILLING_TEST_JOBS_DIR.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <thread>

#include "printers/jobs.h"
#include "printers/transport.h"

namespace billing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Reads the folder from BILLING_TEST_JOBS_DIR and returns an empty path when the variable is unset
// (length 0) or does not fit the buffer, where the call returns the size it would need, so a
// length of MAX_PATH or more means nothing usable was written; SetUp skips every test on an empty
// path.
fs::path jobsFolder() {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"BILLING_TEST_JOBS_DIR", buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return fs::path(buffer);
}

// Only files ending in ".bin" count as jobs; the set keeps them sorted and unique, so two listings
// can be compared by membership.
std::set<fs::path> jobFiles() {
    std::set<fs::path> files;
    for (const auto& entry : fs::directory_iterator(jobsFolder())) {
        if (entry.path().extension() == ".bin") files.insert(entry.path());
    }
    return files;
}

// Reads the whole job file as raw bytes, with no newline translation.
Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The jobs that arrived since `before`, once `count` of them are there and
// nothing more came for a further second.
std::vector<fs::path> jobsAfter(const std::set<fs::path>& before, std::size_t count) {
    std::vector<fs::path> added;
    // Polls every 50 ms for at most 20 seconds; on timeout it still returns what arrived, so the
    // caller's size check reports the shortfall instead of hanging.
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        added.clear();
        for (const auto& file : jobFiles()) {
            if (!before.contains(file)) added.push_back(file);
        }
        if (added.size() >= count || std::chrono::steady_clock::now() > give_up) break;
        std::this_thread::sleep_for(50ms);
    }
    // The extra second lets a late or extra job land before the final listing, so a print split
    // into two jobs shows up as two files rather than passing with one.
    std::this_thread::sleep_for(1s);
    added.clear();
    for (const auto& file : jobFiles()) {
        if (!before.contains(file)) added.push_back(file);
    }
    return added;
}

// Every test goes through the platform's own spooler, the same object the application uses.
Spooler& spooler() { return systemPrinterPlatform().spooler(); }

// Turns a std::runtime_error into its message so the expected user text can be compared; any other
// exception type passes through and fails the test.
std::string failureOf(const std::function<void()>& attempt) {
    try {
        attempt();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "done";
}

class WindowsSpooler : public testing::Test {
protected:
    // Without the jobs folder the CUPS queues are not there, so each test is skipped rather than
    // failed.
    void SetUp() override {
        if (jobsFolder().empty()) GTEST_SKIP() << "run through run_spooler_tests.sh";
    }
};

TEST_F(WindowsSpooler, ListsTheQueuesWithTheDefault) {
    const auto records = systemPrinterPlatform().systemPrinters();
    std::set<std::string> names;
    std::set<std::string> defaults;
    for (const auto& record : records) {
        names.insert(record.name);
        if (record.isDefault) defaults.insert(record.name);
    }
    // Names come back as UTF-8 std::string, so the umlaut in "Kassen-Drücker" must survive the
    // wide-to-narrow conversion.
    EXPECT_EQ(names, (std::set<std::string>{"Kassen-Drücker", "Kitchen", "Receipt80"}));
    EXPECT_EQ(defaults, std::set<std::string>{"Receipt80"});
}

// What a scan answers: the names as Windows has them, in UTF-8.
TEST_F(WindowsSpooler, ScanListsInstalledPrinters) {
    const Json list = listWindowsPrinters(systemPrinterPlatform());
    ASSERT_EQ(list.at("devices").size(), 3u) << list.dump();
    for (const auto& device : list.at("devices")) {
        const auto name = device.at("name").get<std::string>();
        EXPECT_EQ(device.at("id"), name);
        EXPECT_EQ(device.at("transport"), "system");
        EXPECT_EQ(device.at("isDefault"), name == "Receipt80") << name;
    }
    EXPECT_NE(list.dump().find("Kassen-Drücker"), std::string::npos);
}

// Matching is exact: case differs, one character short, a trailing space and the empty name all
// count as not installed.
TEST_F(WindowsSpooler, InstalledMeansExactlyThatName) {
    const struct {
        const char* name;
        bool installed;
    } cases[] = {
        {"Receipt80", true}, {"Kassen-Drücker", true}, {"receipt80", false},
        {"Receipt8", false}, {"Receipt80 ", false},    {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(spooler().isInstalled(c.name), c.installed) << c.name;
    // A target that differs from an installed queue only in case is rejected with the user-facing
    // message before any job is made.
    const Json otherCase{{"transport", "windows-raw"}, {"target", "receipt80"}};
    EXPECT_EQ(failureOf([&] { spoolReceipt(otherCase, Bytes{1}, 1, true, spooler()); }),
              "Search and select an installed Windows printer.");
}

TEST_F(WindowsSpooler, OpensOnlyAPrinterThatExists) {
    EXPECT_NE(spooler().open("Receipt80"), nullptr);
    EXPECT_EQ(spooler().open("Missing"), nullptr);
    // The 17-character name holds an embedded NUL followed by "Kitchen"; open must not cut it at
    // the NUL and find "Receipt80".
    EXPECT_EQ(spooler().open(std::string("Receipt80\0Kitchen", 17)), nullptr);
}

// A connection test opens and closes the printer and creates no job; a
// print with three copies is one job whose bytes are the copies back to back.
TEST_F(WindowsSpooler, ThreeCopiesAreOneRawJobAndAConnectionTestIsNone) {
    const Json kitchen{{"transport", "windows-raw"}, {"target", "Kitchen"}};
    const auto before = jobFiles();
    // With isPrint false, spoolReceipt only opens and closes the queue and answers "connected".
    EXPECT_EQ(spoolReceipt(kitchen, Bytes(), 1, false, spooler()), (Json{{"status", "connected"}}));

    Bytes data(70'000);
    // The pattern mixes the low and high byte of the index, so a copy that is cut, shifted or
    // reordered no longer matches; for example i = 257 gives 1 ^ 1 = 0.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i % 256) ^ (i / 256));
    const Json result = spoolReceipt(kitchen, data, 3, true, spooler());
    EXPECT_EQ(result.value("status", ""), "queued");
    ASSERT_TRUE(result.contains("spoolerJob") && result["spoolerJob"].is_number_unsigned()) << result.dump();
    EXPECT_GT(result["spoolerJob"].get<std::uint32_t>(), 0u);

    // Exactly one new file proves both that the connection test made no job and that the three
    // copies went out as a single job.
    const auto added = jobsAfter(before, 1);
    ASSERT_EQ(added.size(), 1u);
    Bytes expected;
    for (int copy = 0; copy < 3; ++copy) expected.insert(expected.end(), data.begin(), data.end());
    const Bytes got = readFile(added[0]);
    // Comparing sizes first gives a readable failure; the full comparison below uses EXPECT_TRUE
    // so a mismatch does not print 210,000 bytes.
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

}  // namespace
}  // namespace billing
