/*
 * Tests two desktop helpers. initialWindowRect scales a base window size by DPI, caps it at the
 * work area and centres it there. Outbox queues text from any thread, wakes its owner when a post
 * lands in an empty queue, and delivers everything in order on drain until it is closed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "desktop/outbox.h"
#include "host/placement.h"

namespace billing {
namespace {

TEST(Placement, ScaledCentredAndNeverLargerThanTheWorkArea) {
    const struct {
        Rect workArea;
        int dpi;
        Rect expected;
    } cases[] = {
        {{0, 0, 1920, 1040}, 96, {340, 95, 1240, 850}},
        {{0, 0, 3840, 2120}, 144, {990, 422, 1860, 1275}},
        {{0, 0, 1024, 728}, 96, {0, 0, 1024, 728}},          // small screen: exactly the work area
        {{1920, 40, 1280, 984}, 96, {1940, 107, 1240, 850}},  // second monitor, task bar on top
        {{-1280, 0, 1280, 800}, 96, {-1260, 0, 1240, 800}},   // monitor left of the primary
        {{0, 0, 1920, 1040}, 120, {185, 0, 1550, 1040}},
    };
    for (const auto& c : cases) {
        const Rect r = initialWindowRect(c.workArea, c.dpi);
        EXPECT_EQ(r.width, c.expected.width) << c.dpi;
        EXPECT_EQ(r.height, c.expected.height) << c.dpi;
        EXPECT_EQ(r.x, c.expected.x) << c.dpi;
        EXPECT_EQ(r.y, c.expected.y) << c.dpi;
    }
    EXPECT_EQ(scaleForDpi(440, 144), 660);
    EXPECT_EQ(scaleForDpi(480, 144), 720);
}

TEST(Outbox, DeliversInOrderAndWakesOncePerBatch) {
    int wakes = 0;
    Outbox box([&] { ++wakes; });
    EXPECT_TRUE(box.post("a"));
    EXPECT_TRUE(box.post("b"));
    // Only the first post into an empty box wakes the owner. "b" joins the pending batch without a
    // second wake.
    EXPECT_EQ(wakes, 1);
    std::vector<std::string> got;
    box.drain([&](std::string&& t) { got.push_back(t); });
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(box.post("c"));
    // After drain empties the box, the next post wakes again.
    EXPECT_EQ(wakes, 2);
}

TEST(Outbox, ClosedOutboxDropsLatePostsAndWhatWasWaiting) {
    Outbox box([] {});
    box.post("waiting");
    box.close();
    // post returns false once the box is closed, and the text queued before closing is discarded,
    // not delivered.
    EXPECT_FALSE(box.post("late"));
    std::vector<std::string> got;
    box.drain([&](std::string&& t) { got.push_back(t); });
    EXPECT_TRUE(got.empty());
}

TEST(Outbox, ManyWorkersLoseNothing) {
    std::atomic<int> wakes{0};
    Outbox box([&] { ++wakes; });
    constexpr int kWorkers = 8;
    constexpr int kEach = 500;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&box, w] {
            for (int i = 0; i < kEach; ++i) box.post(std::to_string(w) + ":" + std::to_string(i));
        });
    }
    std::vector<std::string> got;
    for (auto& t : workers) t.join();
    box.drain([&](std::string&& t) { got.push_back(t); });
    // All 8 × 500 = 4000 posts arrive. More than one wake is allowed, so only at least one is
    // checked.
    EXPECT_EQ(got.size(), static_cast<size_t>(kWorkers * kEach));
    EXPECT_GE(wakes.load(), 1);
}

}  // namespace
}  // namespace billing
