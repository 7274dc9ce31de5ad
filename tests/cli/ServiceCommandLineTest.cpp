/*
 * Checks how a service's command line is told from others, turned into a watch's options and
 * arguments, or refused. The cases leave out the program name; Line puts it in front, and Read
 * hands the result to ReadServiceCommandLine as argc and argv. A refusal comes back as text in
 * error, so the tests that compare options stop first if it is not empty. The last test turns
 * options into the sentence that describes the watch.
 */
#include "service/ServiceCommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes the list by value, so the insertion leaves the caller's case as written. Only pointers are
// copied; they outlive the call because the tests pass string literals.
std::vector<const char*> Line(std::vector<const char*> args)
{
    args.insert(args.begin(), "plugcheck-cli.exe");
    return args;
}

cli::ServiceWatch Read(const std::vector<const char*>& args)
{
    const std::vector<const char*> line = Line(args);
    return cli::ReadServiceCommandLine(static_cast<int>(line.size()), line.data());
}

TEST(ServiceCommandLine, IsAServiceOnlyWithTheSwitchFirst)
{
    // With the program name at index 0, the switch counts only at index 1: in the third case it
    // stands at index 3. The empty case gives an argc of 1.
    const struct {
        std::vector<const char*> args;
        bool service;
    } cases[] = {
        {{"--service", "--watch", "30"}, true},
        {{"--service"}, true},
        {{"--watch", "30", "--service"}, false}, // an option like any other there: refused as unknown
        {{"--services", "--watch", "30"}, false},
        {{"--textfile", "--service"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        const std::vector<const char*> line = Line(c.args);
        EXPECT_EQ(cli::IsServiceCommandLine(static_cast<int>(line.size()), line.data()), c.service)
            << (c.args.empty() ? "(none)" : c.args[0]);
    }
}

TEST(ServiceCommandLine, RunsTheWatchWithThePluginLineByDefault)
{
    const cli::ServiceWatch watch =
        Read({"--service", "--watch", "30", "--textfile", "C:\\Program Files\\windows_exporter\\textfile_inputs\\plugcheck.prom"});
    ASSERT_EQ(watch.error, "");
    EXPECT_EQ(watch.options.mode, cli::Mode::Watch);
    EXPECT_EQ(watch.options.format, cli::Format::Nagios);
    EXPECT_EQ(watch.options.watchSeconds, 30);
    EXPECT_EQ(watch.options.textfile, "C:\\Program Files\\windows_exporter\\textfile_inputs\\plugcheck.prom");
    // What RunCli gets: the program, the default format, then the service's options without --service.
    const std::vector<std::string> expected = {"plugcheck-cli.exe", "--format", "nagios", "--watch", "30", "--textfile",
                                               "C:\\Program Files\\windows_exporter\\textfile_inputs\\plugcheck.prom"};
    EXPECT_EQ(watch.arguments, expected);
}

TEST(ServiceCommandLine, TakesThresholdsWithOrWithoutTheFormat)
{
    // The lines hold 7 and 9 arguments, so the size printed on a failure tells which of them
    // broke.
    for (const auto& args : {std::vector<const char*>{"--service", "--watch", "10", "-w", "0.2", "-c", "0.5"},
                             std::vector<const char*>{"--service", "--watch", "10", "--format", "nagios", "-w", "0.2", "-c", "0.5"}}) {
        const cli::ServiceWatch watch = Read(args);
        ASSERT_EQ(watch.error, "") << args.size();
        ASSERT_TRUE(watch.options.warning && watch.options.critical);
        EXPECT_EQ(watch.options.warning->text, "0.2");
        EXPECT_EQ(watch.options.critical->text, "0.5");
    }
}

TEST(ServiceCommandLine, RefusesWhatIsNotAWatchInPluginLines)
{
    const std::string notAWatch = "a service runs a watch: give --watch SECONDS after --service";
    const std::string notPluginLines =
        "a service writes its changes to the event log as plugin lines: leave --format out, or give nagios";
    // An empty error here does not mean success: the loop still demands a reason, but only checks
    // that it is not the notAWatch text, so the parser's wording is not pinned down in this test.
    const struct {
        std::vector<const char*> args;
        std::string error;
    } cases[] = {
        {{"--service"}, notAWatch},
        {{"--service", "--listen", "5"}, notAWatch},
        {{"--service", "--help"}, notAWatch},
        {{"--service", "--version"}, notAWatch},
        {{"--service", "--watch", "30", "--format", "text"}, notPluginLines},
        {{"--service", "--watch", "30", "--format", "ndjson"}, notPluginLines},
        {{"--service", "--watch", "1"}, ""}, // the parser's own reason, below
        {{"--service", "--watch", "30", "--bogus"}, ""},
    };
    for (const auto& c : cases) {
        const cli::ServiceWatch watch = Read(c.args);
        EXPECT_FALSE(watch.error.empty()) << c.args.back();
        if (!c.error.empty())
            EXPECT_EQ(watch.error, c.error) << c.args.back();
        else
            EXPECT_NE(watch.error, notAWatch) << c.args.back() << ": the parser's reason is the better one";
    }
}

TEST(ServiceCommandLine, DescribesTheWatchForItsFirstEvent)
{
    // Whole seconds are expected without decimals (30) and fractions as given (2.5); a missing
    // metrics file is said outright, while early answers and ranges are named only when set.
    EXPECT_EQ(cli::DescribeWatch(Read({"--service", "--watch", "30", "--textfile", "C:\\m\\plugcheck.prom"}).options),
              "checks every 30 s, metrics in C:\\m\\plugcheck.prom");
    EXPECT_EQ(cli::DescribeWatch(Read({"--service", "--watch", "2.5", "-e", "-w", "0.2", "-c", "0.5"}).options),
              "checks every 2.5 s, no metrics file, early answers, warning range 0.2 s, critical range 0.5 s");
}

} // namespace
