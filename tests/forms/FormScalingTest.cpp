// A form stored at 96 pixels per inch on monitors of other densities, through the recording
// backend: what the window system is asked to draw.
#include "forms/Form.h"

#include "FixtureForms.h"
#include "NullApplication.h"
#include "forms/Button.h"
#include "rtl/Properties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class FormScalingTest : public NullApplicationTest {
protected:
    // The form goes while the backend is still up, as its destructor destroys handles there.
    // Deleting a null pointer is fine for tests that never call ShowOn.
    void TearDown() override
    {
        delete fixture::Form1;
        fixture::Form1 = nullptr;
        NullApplicationTest::TearDown();
    }

    // The program's window, shown on a monitor of `ppi`.
    void ShowOn(int ppi)
    {
        // The density has to be set before the form is created and shown, since that is when it is
        // scaled.
        backend_->pixelsPerInch = ppi;
        Application->CreateForm(fixture::Form1);
        fixture::Form1->Show();
    }

    // Left, top, width, height and font height of what the backend was last given for `name`.
    std::vector<int> Drawn(const std::string& name)
    {
        const forms::NullBackend::Control* c = backend_->Find(name);
        // An unknown name gives an empty list, which fails the comparison instead of following a
        // null pointer.
        if (!c)
            return {};
        const forms::ControlSpec& d = c->desc;
        return {d.left, d.top, d.width, d.height, d.font.height};
    }
};

// One row of expected results. At 120 the factor is 1.25: the width 234 gives 292.5 and becomes
// 293, the top 107 gives 133.75 and becomes 134. At 144 the font height -11 gives -16.5 and
// becomes -17.
struct Geometry {
    int ppi;
    std::vector<int> form;   // outer bounds, then the font height
    std::vector<int> button; // bounds in the client area, then the font height
};

// The stored layout (ui/Unit1.dfm, 96 pixels per inch) scaled by ppi / 96, rounded to the
// nearest pixel with halves away from zero.
const std::vector<Geometry> kGeometry{
    {96, {192, 107, 234, 149, -11}, {104, 72, 113, 41, -11}},
    {120, {240, 134, 293, 186, -14}, {130, 90, 141, 51, -14}},
    {144, {288, 161, 351, 224, -17}, {156, 108, 170, 62, -17}},
    {192, {384, 214, 468, 298, -22}, {208, 144, 226, 82, -22}},
};

} // namespace

TEST_F(FormScalingTest, TheStoredLayoutIsScaledToTheMonitorBeforeTheWindowShows)
{
    for (const Geometry& row : kGeometry) {
        SCOPED_TRACE(row.ppi);
        // Each row needs a fresh record, or the search below would find the previous row's Show.
        backend_->calls.clear();
        ShowOn(row.ppi);
        EXPECT_EQ(Drawn("Form1"), row.form);
        EXPECT_EQ(Drawn("Button1"), row.button);
        EXPECT_EQ(fixture::Form1->PixelsPerInch(), row.ppi);
        EXPECT_EQ(fixture::Form1->Button1->Width(), row.button[2]) << "the components hold the scaled values";
        const auto shown = std::find(backend_->calls.begin(), backend_->calls.end(), "Show Form1");
        ASSERT_NE(shown, backend_->calls.end());
        // Searching from the Show onwards: an update of the button after it would be a visible
        // jump on the screen.
        EXPECT_EQ(std::find(shown, backend_->calls.end(), "UpdateControl Button1"), backend_->calls.end())
            << "the window showed before it was scaled";
        // The factor is 1 here, so not even an update with unchanged values is expected.
        if (row.ppi == 96) {
            EXPECT_EQ(std::count(backend_->calls.begin(), backend_->calls.end(), "UpdateControl Form1"), 0)
                << "at the stored density nothing is touched";
        }
        delete fixture::Form1;
        fixture::Form1 = nullptr;
    }
}

TEST_F(FormScalingTest, MovingToAnotherMonitorScalesTheControlsAndTakesTheSuggestedBounds)
{
    ShowOn(96);
    for (const Geometry& row : kGeometry) {
        SCOPED_TRACE(row.ppi);
        // The odd 7 and 3 make these bounds differ from the scaled ones, so the test can tell
        // which were taken. For 120 that is 300 by 189, where scaling gives 293 by 186.
        const forms::Bounds there{500, 40, row.form[2] + 7, row.form[3] + 3}; // the system's own choice
        ASSERT_TRUE(backend_->MoveToMonitor("Form1", row.ppi, there));
        // Only the outer bounds come from the system; the font height is still the scaled one.
        EXPECT_EQ(Drawn("Form1"), (std::vector<int>{500, 40, row.form[2] + 7, row.form[3] + 3, row.form[4]}));
        EXPECT_EQ(Drawn("Button1"), row.button);
        EXPECT_EQ(fixture::Form1->PixelsPerInch(), row.ppi);

        // Back on the first monitor, everything is exactly as stored again.
        ASSERT_TRUE(backend_->MoveToMonitor("Form1", 96, {192, 107, 234, 149}));
        // Rounding on the way out does not show after the return: a button width of 113 becomes
        // 141 at 120, and 141 * 96 / 120 = 112.8 rounds to 113 again.
        EXPECT_EQ(Drawn("Form1"), kGeometry[0].form);
        EXPECT_EQ(Drawn("Button1"), kGeometry[0].button);
    }
}

TEST_F(FormScalingTest, AControlWithAFontOfItsOwnScalesItOnceAndOneThatFollowsTheFormsFollowsIt)
{
    backend_->pixelsPerInch = 144;
    TForm form(nullptr);
    form.SetName("Form9");
    auto* follows = new TButton(&form);
    follows->SetName("Follows");
    follows->SetParent(&form);
    auto* own = new TButton(&form);
    own->SetName("Own");
    own->SetParent(&form);
    // Setting any part of the font gives the button one of its own, so the form's height set next
    // does not reach it.
    own->SetProperty("Font.Height", TValue::Int(-20), form);
    form.SetProperty("Font.Height", TValue::Int(-12), form);
    form.Show();
    // The factor is 144 / 96 = 1.5, so -12 becomes -18. Scaling the follower again after it took
    // over the form's font would give -27, and scaling the button's own font twice would give -45.
    EXPECT_EQ(form.Font().Height(), -18);
    EXPECT_EQ(follows->Font().Height(), -18);
    EXPECT_FALSE(own->ParentFont());
    EXPECT_EQ(own->Font().Height(), -30);
    EXPECT_EQ(backend_->Find("Own")->desc.font.height, -30);
}

TEST_F(FormScalingTest, AFormStoredWithScaledFalseKeepsItsPixelsOnEveryMonitor)
{
    backend_->pixelsPerInch = 192;
    TForm form(nullptr);
    form.SetName("Form9");
    form.SetProperty("Scaled", TValue::Bool(false), form);
    form.SetBounds(10, 20, 300, 200);
    auto* button = new TButton(&form);
    button->SetName("Go");
    button->SetParent(&form);
    button->SetBounds(8, 8, 75, 25);
    form.Show();
    // The move is delivered, but its suggested 450 by 300 must be ignored along with the density:
    // the form keeps its stored 96 and its own bounds.
    ASSERT_TRUE(backend_->MoveToMonitor("Form9", 144, {15, 30, 450, 300}));
    EXPECT_FALSE(form.Scaled());
    EXPECT_EQ(form.PixelsPerInch(), 96);
    EXPECT_EQ(Drawn("Form9"), (std::vector<int>{10, 20, 300, 200, -11}));
    EXPECT_EQ(Drawn("Go"), (std::vector<int>{8, 8, 75, 25, -11}));
}

TEST_F(FormScalingTest, ScaleByRoundsHalvesAwayFromZero)
{
    TForm form(nullptr);
    auto* button = new TButton(&form);
    button->SetParent(&form);
    button->SetBounds(-3, 3, 5, 1);
    // Adding a half and rounding down would turn -4.5 into -4; the expected -5 mirrors what 4.5
    // becomes.
    button->ScaleBy(3, 2); // -4.5, 4.5, 7.5, 1.5
    EXPECT_EQ((std::vector<int>{button->Left(), button->Top(), button->Width(), button->Height()}),
              (std::vector<int>{-5, 5, 8, 2}));
    // Starts from the rounded whole pixels of the first call, so the width is 8 / 3 and not 7.5 /
    // 3.
    button->ScaleBy(1, 3); // -1.67, 1.67, 2.67, 0.67
    EXPECT_EQ((std::vector<int>{button->Left(), button->Top(), button->Width(), button->Height()}),
              (std::vector<int>{-2, 2, 3, 1}));
}
