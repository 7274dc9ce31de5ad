/*
 * Plays both sides of a WatchAnswers by hand: Started and Published mark the start and end of a
 * check, and Answer is called again and again for a waiting client until it gives bytes. A
 * client's ticket starts at 0 and must be passed back unchanged on every retry, so each simulated
 * client has a variable of its own. Answers are decoded with DecodeWatchAnswer before they are
 * compared, so the tests rest on the report codec too.
 */
#include "channel/WatchAnswers.h"

#include "channel/ReportCodec.h"

#include <gtest/gtest.h>

using namespace cli;

namespace {

struct Fixture {
    // Declared before the answers member, so the counter is initialised before the callback that
    // increments it is handed over.
    int wakes = 0;
    WatchAnswers answers{30, [this] { ++wakes; }};

    // Runs one whole check, start and end with nothing between. Tests that need a client to ask
    // while a check runs call Started and Published themselves.
    void Check(CheckStatus status)
    {
        answers.Started();
        CheckReport r;
        r.status = status;
        answers.Published(r, "eth0", {{"eth0", "198.51.100.0/24", "198.51.100.1", {"198.51.100.2"}, 1, 1, 0, {}}}, 90,
                          WatchAnswers::Clock::now());
    }
    // The status of the report answered to a client (its ticket, 0 at its first call), or
    // nullopt while the answer waits.
    std::optional<CheckStatus> Ask(const char* request, uint64_t& ticket)
    {
        const std::optional<std::string> bytes = answers.Answer(request, ticket);
        if (!bytes)
            return std::nullopt;
        std::string why;
        const std::optional<WatchAnswer> a = DecodeWatchAnswer(*bytes, why);
        EXPECT_TRUE(a) << why;
        EXPECT_EQ(a->kind, WatchAnswer::Kind::Report);
        EXPECT_EQ(a->intervalSeconds, 30);
        EXPECT_EQ(a->routeLink, "eth0");
        return a->report.status;
    }
};

} // namespace

TEST(WatchAnswers, LastWaitsForTheFirstCheckThenAnswersAtOnce)
{
    Fixture f;
    uint64_t first = 0, second = 0;
    EXPECT_FALSE(f.Ask(kRequestLast, first));
    f.Check(CheckStatus::NoEcho);
    EXPECT_EQ(f.Ask(kRequestLast, first), CheckStatus::NoEcho);
    f.Check(CheckStatus::Plug);
    // A new client with ticket 0 gets the newest report, Plug, not the NoEcho the first client was
    // given.
    EXPECT_EQ(f.Ask(kRequestLast, second), CheckStatus::Plug);
    EXPECT_FALSE(f.answers.WantsCheck());
    // Asking for the last report never requests a check, not even while the first client had to
    // wait.
    EXPECT_EQ(f.wakes, 0);
}

TEST(WatchAnswers, NowWaitsForACheckThatStartsAfterTheRequest)
{
    Fixture f;
    uint64_t first = 0, second = 0;
    f.Check(CheckStatus::NoEcho);
    EXPECT_FALSE(f.Ask(kRequestNow, first));
    EXPECT_TRUE(f.answers.WantsCheck());
    EXPECT_EQ(f.wakes, 1);
    EXPECT_FALSE(f.Ask(kRequestNow, second)); // a second client shares the check asked for
    EXPECT_EQ(f.wakes, 1);
    f.answers.Started();
    EXPECT_FALSE(f.answers.WantsCheck());
    // Started has cleared the wanted check, but the client must still wait and not be handed the
    // earlier NoEcho.
    EXPECT_FALSE(f.Ask(kRequestNow, first)); // it runs
    CheckReport plug;
    plug.status = CheckStatus::Plug;
    f.answers.Published(plug, "eth0", {}, 90, WatchAnswers::Clock::now());
    EXPECT_EQ(f.Ask(kRequestNow, first), CheckStatus::Plug);
    EXPECT_EQ(f.Ask(kRequestNow, second), CheckStatus::Plug);
}

TEST(WatchAnswers, NowAskedWhileACheckRunsWaitsForTheNextOne)
{
    Fixture f;
    uint64_t client = 0;
    f.Check(CheckStatus::NoEcho);
    f.answers.Started(); // began before the request: its report may be older than the request
    EXPECT_FALSE(f.Ask(kRequestNow, client));
    EXPECT_TRUE(f.answers.WantsCheck());
    // The end of the check that was already running answers nobody here: the client still waits
    // and a check is still wanted.
    f.answers.Published({}, "eth0", {}, 90, WatchAnswers::Clock::now());
    EXPECT_FALSE(f.Ask(kRequestNow, client));
    EXPECT_TRUE(f.answers.WantsCheck());
    f.Check(CheckStatus::Plug);
    EXPECT_EQ(f.Ask(kRequestNow, client), CheckStatus::Plug);
    EXPECT_FALSE(f.answers.WantsCheck());
}

// A client that asked before a check began has its answer when that check ends, even though
// another asked while it ran and waits for the next.
TEST(WatchAnswers, NowAskedBeforeACheckIsAnsweredByItWhateverCameDuringIt)
{
    Fixture f;
    uint64_t before = 0, during = 0;
    f.Check(CheckStatus::NoEcho);
    EXPECT_FALSE(f.Ask(kRequestNow, before));
    f.answers.Started();
    EXPECT_FALSE(f.Ask(kRequestNow, during));
    EXPECT_TRUE(f.answers.WantsCheck());
    // One wake for each request: Started used up the first, so the request made during the check
    // has to wake the watch again.
    EXPECT_EQ(f.wakes, 2);
    CheckReport plug;
    plug.status = CheckStatus::Plug;
    f.answers.Published(plug, "eth0", {}, 90, WatchAnswers::Clock::now());
    EXPECT_EQ(f.Ask(kRequestNow, before), CheckStatus::Plug);
    EXPECT_FALSE(f.Ask(kRequestNow, during));
    EXPECT_TRUE(f.answers.WantsCheck());
    f.Check(CheckStatus::NoEcho);
    EXPECT_EQ(f.Ask(kRequestNow, during), CheckStatus::NoEcho);
}

TEST(WatchAnswers, CensusAndRequestsNotUnderstood)
{
    Fixture f;
    f.Check(CheckStatus::Plug);
    std::string why;
    uint64_t ticket = 0;
    // The census comes at the first call, since a check has been published; its link and the
    // window of 90 are those given by Check.
    const std::optional<WatchAnswer> census = DecodeWatchAnswer(*f.answers.Answer(kRequestCensus, ticket), why);
    ASSERT_TRUE(census) << why;
    EXPECT_EQ(census->kind, WatchAnswer::Kind::Census);
    ASSERT_EQ(census->links.size(), 1u);
    EXPECT_EQ(census->links[0].peers, std::vector<std::string>{"198.51.100.2"});
    EXPECT_EQ(census->windowSeconds, 90);
    // Wrong case, another number after the slash, nothing at all, a word too many and plain
    // nonsense: each is refused at once instead of being left waiting.
    for (const char* request : {"plugcheck/1 LAST", "plugcheck/2 last", "", "plugcheck/1 last now", "open /etc/passwd"}) {
        uint64_t client = 0;
        const std::optional<WatchAnswer> a = DecodeWatchAnswer(*f.answers.Answer(request, client), why);
        ASSERT_TRUE(a) << why;
        EXPECT_EQ(a->kind, WatchAnswer::Kind::Refused) << request;
        EXPECT_NE(a->refused.find("not understood"), std::string::npos);
    }
    // Neither the census nor a refused request may cause a check.
    EXPECT_FALSE(f.answers.WantsCheck());
}
