// The VapourSynth plug-in's pool of library contexts: one context while
// frames come one at a time, as many as the threads that ask at once up to
// the cap, a wait at the cap, the context that filtered the frame before
// lent first, one context handed to the waiting calls in frame order, a
// reopen for another format, and an open that fails reported without
// spoiling the pool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "vapoursynth/context_pool.h"

namespace quorvane::vapoursynth {
namespace {

QuorvaneFormat SmallFormat(int field_order = QUORVANE_PROGRESSIVE) {
    return QuorvaneFormat{32, 16, QUORVANE_CHROMA_420, 8, 0, field_order};
}

QuorvaneSettings Defaults() {
    QuorvaneSettings s;
    quorvane_default_settings(&s);
    return s;
}

TEST(ContextPool, FramesOneAtATimeShareOneContext) {
    ContextPool pool(Defaults(), 1, 4);
    QuorvaneContext* first = nullptr;
    for (int n = 0; n < 5; ++n) {
        ContextPool::Lease lease = pool.Acquire(SmallFormat(), n);
        ASSERT_NE(lease.get(), nullptr) << quorvane_strerror(lease.error());
        if (n == 0) first = lease.get();
        EXPECT_EQ(lease.get(), first);
    }
    EXPECT_EQ(pool.OpenCount(), 1);
}

TEST(ContextPool, LendsTheContextOfTheFrameBefore) {
    ContextPool pool(Defaults(), 1, 3);
    QuorvaneContext* by_frame[3] = {};
    {
        ContextPool::Lease a = pool.Acquire(SmallFormat(), 4);
        ContextPool::Lease b = pool.Acquire(SmallFormat(), 9);
        ContextPool::Lease c = pool.Acquire(SmallFormat(), 20);
        by_frame[0] = a.get();
        by_frame[1] = b.get();
        by_frame[2] = c.get();
    }
    EXPECT_EQ(pool.Acquire(SmallFormat(), 10).get(), by_frame[1]);
    EXPECT_EQ(pool.Acquire(SmallFormat(), 5).get(), by_frame[0]);
    EXPECT_EQ(pool.Acquire(SmallFormat(), 21).get(), by_frame[2]);
}

TEST(ContextPool, WaitsAtTheCapUntilAContextComesBack) {
    ContextPool pool(Defaults(), 1, 2);
    auto a = std::make_unique<ContextPool::Lease>(pool.Acquire(SmallFormat(), 0));
    ContextPool::Lease b = pool.Acquire(SmallFormat(), 10);
    ASSERT_NE(a->get(), nullptr);
    ASSERT_NE(b.get(), nullptr);
    std::atomic<bool> got{false};
    QuorvaneContext* lent = nullptr;
    std::thread third([&] {
        ContextPool::Lease c = pool.Acquire(SmallFormat(), 1);
        lent = c.get();
        got = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got);
    QuorvaneContext* returned = a->get();
    a.reset();
    third.join();
    EXPECT_EQ(lent, returned);
    EXPECT_EQ(pool.OpenCount(), 2);
}

TEST(ContextPool, OneContextGoesToTheWaitingCallsInFrameOrder) {
    ContextPool pool(Defaults(), 1, 1);
    auto held = std::make_unique<ContextPool::Lease>(pool.Acquire(SmallFormat(), 0));
    ASSERT_NE(held->get(), nullptr);
    held->SetLastFrame(1);
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread> calls;
    // They come out of order, each waiting before the next comes.
    for (int frame : {6, 2, 8, 4}) {
        const int before = pool.WaitingCount();
        calls.emplace_back([&, frame] {
            ContextPool::Lease lease = pool.Acquire(SmallFormat(), frame);
            lease.SetLastFrame(frame + 1);
            std::lock_guard lock(mutex);
            order.push_back(frame);
        });
        while (pool.WaitingCount() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    held.reset();
    for (std::thread& call : calls) call.join();
    EXPECT_EQ(order, (std::vector<int>{2, 4, 6, 8}));
}

TEST(ContextPool, AnotherFormatReopensAFreeContextAtTheCap) {
    ContextPool pool(Defaults(), 1, 1);
    { ASSERT_NE(pool.Acquire(SmallFormat(), 0).get(), nullptr); }
    ContextPool::Lease interlaced = pool.Acquire(SmallFormat(QUORVANE_TOP_FIRST), 1);
    ASSERT_NE(interlaced.get(), nullptr) << quorvane_strerror(interlaced.error());
    EXPECT_EQ(pool.OpenCount(), 1);
}

TEST(ContextPool, AFailedOpenIsReportedAndTheNextLoanOpensAgain) {
    ContextPool pool(Defaults(), 1, 1);
    QuorvaneFormat wide = SmallFormat();
    wide.width = QUORVANE_MAX_SIDE + 1;
    EXPECT_EQ(pool.OpenFirst(wide), QUORVANE_EWIDTH);
    {
        ContextPool::Lease lease = pool.Acquire(wide, 0);
        EXPECT_EQ(lease.get(), nullptr);
        EXPECT_EQ(lease.error(), QUORVANE_EWIDTH);
    }
    ContextPool::Lease lease = pool.Acquire(SmallFormat(), 0);
    EXPECT_NE(lease.get(), nullptr) << quorvane_strerror(lease.error());
}

}  // namespace
}  // namespace quorvane::vapoursynth
