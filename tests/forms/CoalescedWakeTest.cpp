// The posted wake-up of the Win32 backend: one on its way at a time, and a failed post never
// silences the ones after it.
#include "forms/CoalescedWake.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A post that records each attempt and succeeds or fails as told.
struct Poster {
    std::vector<bool> outcomes; // what the next attempts return, in order; true when exhausted
    int attempts = 0;
    bool operator()()
    {
        const bool ok = attempts < static_cast<int>(outcomes.size()) ? outcomes[attempts] : true;
        ++attempts;
        return ok;
    }
};

} // namespace

TEST(CoalescedWake, OneWakeUpOnItsWayAtATime)
{
    forms::CoalescedWake wake;
    Poster post;
    wake.Request([&] { return post(); });
    wake.Request([&] { return post(); });
    EXPECT_EQ(post.attempts, 1) << "a second request while one is on its way posts nothing";
    wake.Arrived();
    wake.Request([&] { return post(); });
    EXPECT_EQ(post.attempts, 2) << "after the wake-up arrived, the next request posts";
}

TEST(CoalescedWake, AFailedPostLeavesNothingOnItsWay)
{
    forms::CoalescedWake wake;
    Poster post{{false, true}}; // the queue is full once, then takes messages again
    wake.Request([&] { return post(); });
    wake.Request([&] { return post(); });
    EXPECT_EQ(post.attempts, 2) << "the request after a failed post tries again";
    wake.Request([&] { return post(); });
    EXPECT_EQ(post.attempts, 2) << "and once that one is on its way, requests coalesce again";
}
