#include <gtest/gtest.h>

// The cross build links every program with -municode, so tests start at wmain.
int wmain(int argc, wchar_t** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
