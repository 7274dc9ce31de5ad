// main() for test programs that use the lab: without root it first moves the process into a user
// namespace of its own (which must happen before any thread starts).
#include "Lab.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    lab::EnterUserNamespaceIfUnprivileged(); // a failure shows as the reason Lab::Unavailable() gives
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
