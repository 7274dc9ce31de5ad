#pragma once
// The gtest fixture for tests inside the lab: a fresh Lab for every test. The test is skipped,
// with the reason, only where the process can build no lab at all; as root a lab that cannot be
// built fails the test.
#include "Lab.h"

#include <gtest/gtest.h>

#include <optional>

namespace lab {

class LabFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto why = Lab::Unavailable())
            GTEST_SKIP() << *why;
        m_lab.emplace();
    }

    Lab& TheLab() { return *m_lab; }

private:
    std::optional<Lab> m_lab;
};

} // namespace lab
