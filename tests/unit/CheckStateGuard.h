#pragma once
// Leaves the program-wide check state as a fresh process has it, before and after each test.
#include "LinkCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

class CheckStateTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        std::memset(LocalName, 0, sizeof LocalName);
        EchoHeard = false;
    }
    static bool NameIsAllZero()
    {
        return std::all_of(std::begin(LocalName), std::end(LocalName), [](char c) { return c == 0; });
    }
};
