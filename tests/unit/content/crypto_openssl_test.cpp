#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>

#include "content/bundle.h"
#include "support/test_support.h"
#include "util/text.h"

namespace billing {
namespace {

using test::errorOf;

// A configuration that loads OpenSSL's null provider and nothing else: every
// algorithm fetch fails, as on a system whose default provider is missing or
// disabled by policy.
constexpr std::string_view kNullProviderOnly =
    "openssl_conf = openssl_init\n"
    "[openssl_init]\n"
    "providers = provider_sect\n"
    "[provider_sect]\n"
    "null = null_sect\n"
    "[null_sect]\n"
    "activate = 1\n";

// Set in the copy of this program that runs under that configuration.
constexpr const char* kChildMarker = "BILLING_TEST_NULL_PROVIDER_CHILD";

// OpenSSL reads its configuration once, at its first use in a process, so the
// checks run in a fresh copy of this program started with OPENSSL_CONF.
int runThisTestUnderNullProvider(const std::filesystem::path& config) {
    const std::string filter =
        std::string("--gtest_filter=") + testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() +
        "." + testing::UnitTest::GetInstance()->current_test_info()->name();
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::setenv("OPENSSL_CONF", config.c_str(), 1);
        ::setenv(kChildMarker, "1", 1);
        ::execl("/proc/self/exe", "content_tests", filter.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(CryptoUnavailable, EveryCryptoStepSaysSoWithoutAProvider) {
    if (std::getenv(kChildMarker) == nullptr) {
        test::TempDir dir;
        test::writeFile(dir / "null-only.cnf", kNullProviderOnly);
        EXPECT_EQ(runThisTestUnderNullProvider(dir / "null-only.cnf"), 0) << "see the child's output above";
        return;
    }

    // A bundle whose header is right: with a provider it would fail
    // authentication ("App bundle could not be verified").
    Bytes file(kBundleHeaderBytes + 40, 0);
    std::copy(kBundleMagic.begin(), kBundleMagic.end(), file.begin());
    EXPECT_EQ(errorOf([&] { openBundleBytes(file, shippedBundleKey()); }), "Crypto unavailable");
    EXPECT_EQ(errorOf([] { sha256Digest(test::toBytes("abc")); }), "Crypto unavailable");

    const Bytes key(32, 1);
    const Bytes nonce(kBundleNonceBytes, 2);
    std::array<std::uint8_t, 16> tag{};
    std::uint8_t out[4];
    EXPECT_EQ(errorOf([&] { gcm::encrypt(key, nonce, {}, test::toBytes("text"), out, tag.data()); }),
              "Crypto unavailable");
    std::array<std::uint8_t, kBundleNonceBytes> random{};
    EXPECT_EQ(errorOf([&] { gcm::randomBytes(random); }), "Crypto unavailable");
}

}  // namespace
}  // namespace billing
