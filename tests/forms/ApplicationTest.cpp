/*
 * Exercises the global Application against a recording backend, from error text and start-up
 * through form creation and the run loop to message boxes. Tests on the fixture act from the
 * window system's side: they click, close and hook into the loop or an open box through the
 * backend, then check which boxes and calls it recorded. The plain tests do without the fixture,
 * and one of them initializes and shuts down Application itself. All of them share one Application
 * and one global form pointer, so whatever a test changes there has to be put back before the next
 * one runs.
 */
#include "forms/Application.h"

#include "FixtureForms.h"
#include "NullApplication.h"
#include "rtl/Synchronize.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace {

class ApplicationTest : public NullApplicationTest {
protected:
    // fixture::Form1 is a global that outlives the test, so it is cleared here to keep a stale
    // pointer out of the next one. That includes the pointer left behind when a test deletes the
    // form itself.
    void TearDown() override
    {
        NullApplicationTest::TearDown();
        fixture::Form1 = nullptr;
    }
};

constexpr auto kWatchdog = std::chrono::seconds(30);

} // namespace

TEST(ExceptionBoxText, AddsAFullStopOnlyAfterACharacterThatSortsAboveIt)
{
    struct Case {
        const char* message;
        const char* text;
    };
    // Only the last character decides. Space (32), '!' (33), ')' (41) and '-' (45) sort below '.'
    // (46) and leave the text alone, while '/' (47) and '0' (48) sort above it and get the full
    // stop. The \xE9 row holds only for an unsigned comparison: as a signed char it would be
    // negative and sort below.
    const Case cases[] = {
        {"Bad", "Bad."},
        {"Bad.", "Bad."},
        {"", ""},
        {"ends with !", "ends with !"}, // '!' sorts below '.'
        {"x)", "x)"},
        {"abc", "abc."},
        {"port 4000", "port 4000."},
        {"a/", "a/."}, // '/' is the first character above '.'
        {"a-", "a-"},
        {"x ", "x "},
        {"caf\xE9", "caf\xE9."}, // a byte above 127 sorts above '.'
        {"Could not bind socket. Address and port are already in use.",
         "Could not bind socket. Address and port are already in use."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExceptionBoxText(c.message), c.text) << '"' << c.message << '"';
}

TEST(Application, TitleDefaultsToTheExecutableNameWithoutExtension)
{
    // Both expect the file name of this test executable, so renaming the build target means
    // changing the strings here and in the tests of box titles.
    EXPECT_EQ(Application->Title(), "forms_unit_tests");
    EXPECT_EQ(ExecutableTitle(), "forms_unit_tests");
}

TEST(Application, ShowExceptionWithoutADisplayWritesOneLine)
{
    // With no backend there is nothing to show a box on, so the text goes to stderr behind the
    // title, completed by the same full-stop rule as a box.
    ASSERT_FALSE(Application->Initialized());
    testing::internal::CaptureStderr();
    Application->ShowException(Exception("No display"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "forms_unit_tests: No display.\n");
}

TEST_F(ApplicationTest, InitializeTwiceRaises)
{
    EXPECT_THROW(Application->Initialize(std::make_unique<forms::NullBackend>()), Exception);
}

TEST_F(ApplicationTest, InitializeSetsTheIconFromMainIcon)
{
    // The icon is the first call recorded, which is why the Run test below starts its comparison
    // at the second.
    EXPECT_EQ(backend_->calls.at(0), "SetApplicationIcon MAINICON");
}

TEST_F(ApplicationTest, ProcessMessagesRunsHandOversThatTheWakeUpAnnounced)
{
    std::atomic<bool> ran{false};
    // Synchronize holds the worker until the UI thread has run the function, so ran can only turn
    // true inside ProcessMessages.
    std::thread worker([&] { Synchronize([&] { ran = true; }); });
    ASSERT_TRUE(backend_->WaitForWakeUps(1, kWatchdog)) << "watchdog: the worker's hand-over never woke the UI thread";
    EXPECT_FALSE(ran);
    Application->ProcessMessages();
    EXPECT_TRUE(ran);
    // Joining before ProcessMessages would deadlock: the worker would still be waiting for this
    // thread to take its hand-over.
    worker.join();
    EXPECT_EQ(backend_->calls.back(), "ProcessPendingEvents");
}

TEST(Application, ShutdownRemovesTheWakeUp)
{
    // The backend is moved into Application below, so the count is shared and can still be read
    // whatever Shutdown does with the backend.
    auto wakes = std::make_shared<std::atomic<int>>(0);
    struct CountingBackend : forms::NullBackend {
        std::shared_ptr<std::atomic<int>> count;
        void WakeMainThread() override { ++*count; }
    };
    auto backend = std::make_unique<CountingBackend>();
    backend->count = wakes;
    Application->Initialize(std::move(backend));
    Application->Shutdown();

    std::atomic<bool> done{false};
    std::thread worker([&] {
        Synchronize([] {});
        done = true;
        // The main thread may be asleep in WaitWhileSynchronizing when done turns true; this wakes
        // it to test the condition again.
        WakeSynchronizeWaiters();
    });
    WaitWhileSynchronizing([&] { return done.load(); });
    worker.join();
    // The hand-over ran all the same, because the waiting main thread took it without the
    // backend's wake-up.
    EXPECT_EQ(wakes->load(), 0);
}

TEST_F(ApplicationTest, CreateFormSetsTheReferenceBeforeTheLayoutIsReadAndTheFirstFormIsMain)
{
    Application->CreateForm(fixture::Form1);
    ASSERT_NE(fixture::Form1, nullptr);
    // The constructor copied the global as it found it. Equality shows that CreateForm had
    // assigned the reference before the constructor ended, not from its result.
    EXPECT_EQ(fixture::Form1->globalDuringConstruction, fixture::Form1);
    EXPECT_EQ(fixture::Form1->Owner(), Application);
    EXPECT_EQ(Application->MainForm(), fixture::Form1);

    fixture::TForm1* second = nullptr;
    Application->CreateForm(second);
    EXPECT_EQ(Application->MainForm(), fixture::Form1);
    EXPECT_EQ(Application->Components().size(), 2u);
}

TEST_F(ApplicationTest, CreateFormWhoseLayoutFailsResetsTheReferenceAndKeepsNothing)
{
    // A non-null start value that is never dereferenced: it makes the nullptr below proof that
    // CreateForm reset the reference.
    fixture::TBrokenForm* form = reinterpret_cast<fixture::TBrokenForm*>(this);
    EXPECT_THROW(Application->CreateForm(form), EReadError);
    EXPECT_EQ(form, nullptr);
    EXPECT_TRUE(Application->Components().empty());
    EXPECT_EQ(Application->MainForm(), nullptr);
}

TEST_F(ApplicationTest, RunShowsTheMainFormAndReturnsWhenItIsClosed)
{
    Application->CreateForm(fixture::Form1);
    // Runs while the backend is in its loop, in the place of a user who sees the window and closes
    // it.
    backend_->onRunLoop = [&] {
        EXPECT_TRUE(backend_->Find("Form1")->shown);
        ASSERT_TRUE(backend_->RequestClose("Form1"));
    };
    Application->Run();
    EXPECT_TRUE(Application->Terminated());
    // Closing the main form only ends the loop: a hide could wait on the window manager while the
    // form's components (its port) are still held. The window goes with the form.
    EXPECT_TRUE(backend_->Find("Form1")->shown);
    // Deleting the form here puts its two destroy calls into the record before the comparison, the
    // button's ahead of the window's.
    delete fixture::Form1;
    const std::vector<std::string> expected{"CreateFormWindow Form1", "CreateButtonControl Button1", "Show Form1",
                                            "RunLoop", "Quit", "DestroyControl Button1", "DestroyControl Form1"};
    EXPECT_EQ(std::vector<std::string>(backend_->calls.begin() + 1, backend_->calls.end()), expected);
}

TEST_F(ApplicationTest, ExceptionsFromHandlersAreShownAndTheLoopGoesOn)
{
    Application->CreateForm(fixture::Form1);
    int clicks = 0;
    // The first press throws the library's own exception type, the second a standard one, so both
    // ways of reporting are covered in one run.
    fixture::Form1->onClick = [&] {
        if (++clicks == 1)
            throw Exception("Bad");
        throw std::runtime_error("not ours");
    };
    // Reaching the second press and the close already shows that the exception from the first did
    // not escape the click.
    backend_->onRunLoop = [&] {
        ASSERT_TRUE(backend_->Click("Button1"));
        ASSERT_TRUE(backend_->Click("Button1"));
        ASSERT_TRUE(backend_->RequestClose("Form1"));
    };
    Application->Run();
    ASSERT_EQ(backend_->boxes.size(), 2u);
    EXPECT_EQ(backend_->boxes[0].text, "Bad.");
    EXPECT_EQ(backend_->boxes[0].kind, forms::BoxKind::Error);
    EXPECT_EQ(backend_->boxes[0].title, "forms_unit_tests");
    EXPECT_EQ(backend_->boxes[1].text, "") << "an exception of another type gives an empty box";
    EXPECT_EQ(clicks, 2);
}

TEST_F(ApplicationTest, ShowMessageIsAPlainBoxCaptionedWithTheTitle)
{
    Application->SetTitle("plugcheck");
    Application->ShowMessage("Plug");
    ASSERT_EQ(backend_->boxes.size(), 1u);
    EXPECT_EQ(backend_->boxes[0].text, "Plug");
    EXPECT_EQ(backend_->boxes[0].title, "plugcheck");
    EXPECT_EQ(backend_->boxes[0].kind, forms::BoxKind::Plain);
    // The title stays with the global Application, and other tests expect the default one.
    Application->SetTitle(ExecutableTitle());
}

// The window system keeps the mouse and the keyboard away from the window while a box is open,
// but a press can still reach the button by other paths (an accessibility action, a message sent
// to the button by another program). Whichever path it came by, it starts nothing.
TEST_F(ApplicationTest, APressThatReachesTheButtonWhileABoxIsOpenStartsNothing)
{
    const std::vector<std::pair<const char*, std::function<void()>>> boxes = {
        {"verdict box", [] { Application->ShowMessage("Plug"); }},
        {"error box", [] { Application->ShowException(Exception("Could not bind socket")); }},
    };
    Application->CreateForm(fixture::Form1);
    fixture::Form1->Show();
    for (const auto& [kind, show] : boxes) {
        SCOPED_TRACE(kind);
        // The previous round ended with one recorded press, which would spoil the check for none.
        fixture::Form1->clickSenders.clear();
        // Click returning true means the press did reach the button; the empty clickSenders below
        // shows that it was dropped there, not lost on the way.
        backend_->onMessageBox = [&](const forms::NullBackend::Box&) { ASSERT_TRUE(backend_->Click("Button1")); };
        show();
        EXPECT_TRUE(fixture::Form1->clickSenders.empty()) << "the press ran OnClick while the box was open";
        backend_->onMessageBox = nullptr;
        ASSERT_TRUE(backend_->Click("Button1"));
        EXPECT_EQ(fixture::Form1->clickSenders.size(), 1u) << "once the box is gone a press runs OnClick again";
    }
}

// Between a press and its box no box is open: a second press then runs inside the first, and a
// third that comes while the second's box is open runs nothing.
TEST_F(ApplicationTest, APressBeforeTheBoxRunsNestedAndOneWhileItIsOpenDoesNot)
{
    Application->CreateForm(fixture::Form1);
    fixture::Form1->Show();
    // Button1Click records the sender before it calls this, so the size tells how deep the press
    // is. Press 1 sees size 1 and presses again; press 2 sees size 2 and opens the box; press 3
    // comes from the open box and is not recorded. That leaves two senders and one box.
    fixture::Form1->onClick = [&] {
        if (fixture::Form1->clickSenders.size() == 1)
            ASSERT_TRUE(backend_->Click("Button1"));
        else
            Application->ShowMessage("Plug");
    };
    backend_->onMessageBox = [&](const forms::NullBackend::Box&) { ASSERT_TRUE(backend_->Click("Button1")); };
    ASSERT_TRUE(backend_->Click("Button1"));
    EXPECT_EQ(fixture::Form1->clickSenders.size(), 2u);
    EXPECT_EQ(backend_->boxes.size(), 1u);
}
