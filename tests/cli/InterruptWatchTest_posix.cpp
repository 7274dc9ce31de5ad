// POSIX: an interrupt that comes after the report (after ReportDone, while the watch is being
// taken down, or once it has gone) leaves the exit code the program's. Each case runs in a
// process of its own (a death test), which it ends with exit code 0 unless a signal ends it first.
#include "InterruptWatch.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace {

void SendAll()
{
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        ::kill(::getpid(), s);
}

} // namespace

TEST(InterruptWatch, InterruptsAfterTheReportLeaveTheExitCodeAlone)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Taken by the watch's thread after the report: neither an interrupt nor the second one.
    EXPECT_EXIT(
        {
            cli::InterruptWatch watch;
            watch.ReportDone();
            SendAll();
            SendAll();
            std::exit(watch.Interrupted() ? 4 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    // Pending while the watch is taken down, or sent once it has gone.
    EXPECT_EXIT(
        {
            {
                cli::InterruptWatch watch;
                watch.ReportDone();
                SendAll();
            }
            SendAll();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(InterruptWatch, AnInterruptBeforeTheReportIsTakenAndOneTheCallerIgnoredIsNot)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::signal(SIGHUP, SIG_IGN); // as nohup leaves it
            {
                cli::InterruptWatch watch;
                ::kill(::getpid(), SIGHUP);
                ::kill(::getpid(), SIGTERM);
                while (!watch.Interrupted()) // the watch's thread takes it; the death test's own watchdog guards this
                    ::usleep(1000);
            }
            struct sigaction hup {};
            ::sigaction(SIGHUP, nullptr, &hup);
            std::exit(hup.sa_handler == SIG_IGN ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
}
