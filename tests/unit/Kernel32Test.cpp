/*
 * Checks the name and length functions of os. The size goes in as the capacity and comes back as
 * the length without the terminator or, on failure, as the capacity needed with it.
 */
#include "os/Kernel32.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(GetComputerNameA, WritesTheTerminatedNameAndItsLength)
{
    char buffer[1024];
    // With no zero byte in the buffer beforehand, strlen can stop only at a terminator the call
    // wrote.
    std::memset(buffer, 'x', sizeof buffer);
    uint32_t size = sizeof buffer;
    ASSERT_TRUE(os::GetComputerNameA(buffer, &size));
    EXPECT_GT(size, 0u);
    EXPECT_EQ(std::strlen(buffer), size);
}

TEST(GetComputerNameA, FailsWithoutWritingWhenTheNameDoesNotFit)
{
    char full[1024];
    uint32_t length = sizeof full;
    ASSERT_TRUE(os::GetComputerNameA(full, &length));

    char small[1024];
    std::memset(small, 'x', sizeof small);
    uint32_t size = length; // no room for the terminator
    EXPECT_FALSE(os::GetComputerNameA(small, &size));
    EXPECT_EQ(size, length + 1);
    EXPECT_EQ(small[0], 'x');
}

TEST(lstrlenA, CountsBytesBeforeTheFirstZero)
{
    EXPECT_EQ(os::lstrlenA("ALPHA"), 5);
    EXPECT_EQ(os::lstrlenA(""), 0);
    EXPECT_EQ(os::lstrlenA("AB\0CD"), 2);
    EXPECT_EQ(os::lstrlenA(nullptr), 0);
}
