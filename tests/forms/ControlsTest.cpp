/*
 * Checks forms and buttons as a stored layout and a running program use them: properties set by
 * name, fonts inherited from the parent, and the handles created, updated and destroyed behind
 * them. Property and font tests read the values back from the components, while the window tests
 * look at what the recording backend was told, and in which order. Forms live on the stack and own
 * the buttons made with new, so leaving the scope frees both.
 */
#include "forms/Control.h"

#include "NullApplication.h"
#include "forms/Button.h"
#include "forms/Form.h"
#include "rtl/Properties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class ControlsTest : public NullApplicationTest {};

// Keeps the calls in their recorded order, so comparing the result with a list checks the order as
// well as the content.
std::vector<std::string> Filter(const std::vector<std::string>& calls, const std::string& prefix)
{
    std::vector<std::string> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                 [&](const std::string& c) { return c.starts_with(prefix); });
    return out;
}

} // namespace

TEST_F(ControlsTest, StoredPropertiesSetTheirValues)
{
    TForm form(nullptr);
    auto* button = new TButton(&form);
    // The size of a button before any property is set; the stored width below has to replace it.
    EXPECT_EQ(button->Width(), 75);
    EXPECT_EQ(button->Height(), 25);

    button->SetProperty("Left", TValue::Int(-5), form);
    button->SetProperty("Width", TValue::Int(300), form);
    button->SetProperty("Caption", TValue::Str("&Go"), form);
    button->SetProperty("Hint", TValue::Str("Starts it"), form);
    button->SetProperty("TabOrder", TValue::Int(3), form);
    button->SetProperty("Color", TValue::Int(0x00FF00), form);
    button->SetProperty("Visible", TValue::Bool(false), form);
    button->SetProperty("Font.Charset", TValue::Id("RUSSIAN_CHARSET"), form);
    button->SetProperty("Font.Color", TValue::Id("clRed"), form);
    button->SetProperty("Font.Size", TValue::Int(9), form);
    button->SetProperty("Font.Name", TValue::Str("Tahoma"), form);
    button->SetProperty("Font.Style", TValue::SetOf({"fsBold", "fsStrikeOut"}), form);
    // As 32 bits this is 0xFF00000F: a marker in the top byte and system colour index 15 in the
    // lowest.
    form.SetProperty("Color", TValue::Int(-16777201), form);
    auto* old = new TButton(&form);
    // Marked by 0x80 in the top byte instead; the low byte 0x12 is index 18. The cast is needed
    // because the value does not fit a positive int32_t.
    old->SetProperty("Color", TValue::Int(static_cast<int32_t>(0x80000012u)), form);

    EXPECT_EQ(button->Left(), -5);
    EXPECT_EQ(button->Width(), 300);
    EXPECT_EQ(button->Caption(), "&Go");
    EXPECT_EQ(button->Hint(), "Starts it");
    EXPECT_EQ(button->TabOrder(), 3);
    EXPECT_EQ(button->Color(), 0x00FF00);
    EXPECT_FALSE(button->Visible());
    EXPECT_EQ(button->Font().Charset(), 204);
    // Red sits in the lowest byte, so clRed is 0x0000FF, the reverse of the usual RGB notation.
    EXPECT_EQ(button->Font().Color(), 0x0000FF);
    // A point is 1/72 inch, so 9 * 96 / 72 = 12. The minus sign marks a character height rather
    // than a line height, as in Windows fonts.
    EXPECT_EQ(button->Font().Height(), -12); // 9 pt at 96 pixels per inch
    EXPECT_EQ(button->Font().Name(), "Tahoma");
    EXPECT_EQ(button->Font().Style(), (TFontStyles{true, false, false, true}));
    EXPECT_EQ(form.Color(), clBtnFace) << "a system colour stored as a number";
    EXPECT_TRUE(IsSystemColor(old->Color()));
    EXPECT_EQ(SystemColorIndex(old->Color()), 18) << "the older spelling of clBtnText";
    EXPECT_FALSE(IsSystemColor(clWhite));
}

TEST_F(ControlsTest, BadPropertiesAndValuesRaiseNamingThem)
{
    struct Case {
        const char* property;
        TValue value;
        // Fragments that must all occur in the message, so its wording can change as long as it
        // names the culprit.
        std::vector<std::string> says;
    };
    // An unknown property is reported with its component, a bad value with its property and either
    // the value or the type wanted. An identifier that is valid for one property is still refused
    // by another, as DEFAULT_CHARSET is for a colour, and one unknown member spoils a whole set.
    const std::vector<Case> cases{
        {"Colour", TValue::Int(1), {"Colour", "Button1"}},
        {"Font.Weight", TValue::Int(700), {"Font.Weight", "Button1"}},
        {"Color", TValue::Id("clNoSuchColour"), {"Color", "clNoSuchColour"}},
        {"Font.Color", TValue::Id("DEFAULT_CHARSET"), {"Font.Color", "DEFAULT_CHARSET"}},
        {"Font.Charset", TValue::Id("KLINGON_CHARSET"), {"Font.Charset", "KLINGON_CHARSET"}},
        {"Font.Style", TValue::SetOf({"fsBold", "fsBlink"}), {"Font.Style", "fsBlink"}},
        {"Font.Style", TValue::Id("fsBold"), {"Font.Style", "set"}},
        {"Caption", TValue::Int(5), {"Caption", "string"}},
        {"Hint", TValue::Bool(true), {"Hint", "string"}},
        {"Left", TValue::Int(99999), {"Left", "out of range"}},
        {"OnClick", TValue::Id("NoSuchHandler"), {"OnClick", "NoSuchHandler"}},
    };
    TForm form(nullptr);
    auto* button = new TButton(&form);
    // The first two rows look for this name in the message.
    button->SetName("Button1");
    for (const Case& c : cases) {
        try {
            button->SetProperty(c.property, c.value, form);
            ADD_FAILURE() << c.property << ": no exception";
        } catch (const EPropertyError& e) {
            for (const std::string& part : c.says)
                EXPECT_NE(e.Message().find(part), std::string::npos) << c.property << ": " << e.Message();
        }
    }
}

TEST_F(ControlsTest, AButtonFollowsItsParentsFontUntilItsOwnIsSet)
{
    TForm form(nullptr);
    auto* button = new TButton(&form);
    button->SetParent(&form);
    form.Font().SetHeight(-20);
    EXPECT_EQ(button->Font().Height(), -20);
    EXPECT_TRUE(button->ParentFont());

    // Changing any part of the font detaches the button. Its own font starts from what it had
    // inherited, so the height stays at -20 when the form goes on to -30.
    button->Font().SetName("Courier");
    EXPECT_FALSE(button->ParentFont());
    form.Font().SetHeight(-30);
    EXPECT_EQ(button->Font().Height(), -20);

    // Following the parent again drops the whole of the button's own font, its name as well as its
    // height.
    button->SetParentFont(true);
    EXPECT_EQ(button->Font().Height(), -30);
    EXPECT_EQ(button->Font().Name(), form.Font().Name());
}

TEST_F(ControlsTest, ShowingAFormCreatesItsWindowThenItsControlsAndChangesReachThem)
{
    TForm form(nullptr);
    form.SetName("Form9");
    form.SetBounds(10, 20, 300, 200);
    auto* button = new TButton(&form);
    button->SetName("Go");
    button->SetParent(&form);

    form.Show();
    // The window has to come first, since the button's control is created inside it.
    EXPECT_EQ(Filter(backend_->calls, "Create"), (std::vector<std::string>{"CreateFormWindow Form9", "CreateButtonControl Go"}));
    forms::NullBackend::Control* window = backend_->Find("Form9");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->shown);
    EXPECT_EQ(window->desc.left, 10);
    EXPECT_EQ(window->desc.height, 200);
    EXPECT_EQ(backend_->Find("Go")->window, window);

    button->SetCaption("Stop");
    button->SetHint("Stops it");
    form.Font().SetHeight(-14);
    EXPECT_EQ(backend_->Find("Go")->desc.caption, "Stop");
    EXPECT_EQ(backend_->Find("Go")->desc.hint, "Stops it");
    EXPECT_EQ(backend_->Find("Go")->desc.font.height, -14) << "the button follows the form's font";

    // A control parented after the window exists gets its handle at once.
    auto* late = new TButton(&form);
    late->SetName("Late");
    late->SetParent(&form);
    EXPECT_NE(backend_->Find("Late"), nullptr);
}

TEST_F(ControlsTest, DestroyingAFormDestroysItsControlsHandlesBeforeItsWindow)
{
    {
        // The inner block ends the form's life before the record is checked.
        TForm form(nullptr);
        form.SetName("Form9");
        auto* button = new TButton(&form);
        button->SetName("Go");
        button->SetParent(&form);
        form.Show();
        // The form is destroyed a few lines later, so it must have let go of this button by then
        // or it would delete it twice.
        delete new TButton(&form); // never parented, never shown: nothing to destroy
    }
    EXPECT_EQ(Filter(backend_->calls, "Destroy"), (std::vector<std::string>{"DestroyControl Go", "DestroyControl Form9"}));
}

TEST_F(ControlsTest, ClosingTheWindowHidesAnOrdinaryForm)
{
    // Built directly and not through CreateForm, so Application does not take it for the main
    // form.
    TForm form(nullptr);
    form.SetName("Other");
    form.Show();
    ASSERT_TRUE(backend_->RequestClose("Other"));
    EXPECT_FALSE(backend_->Find("Other")->shown);
    EXPECT_FALSE(Application->Terminated()) << "only the main form ends the program";
}
