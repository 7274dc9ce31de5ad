/*
 * Feeds binary layouts to ReadLayout and checks the component tree, the values and the errors that
 * come out. Most streams are compiled in the test from text by CompileTextLayout, while the
 * encodings the compiler does not write are spelled out as bytes. TTestRoot stands for the form
 * being filled, and TRecorder children keep what they are given so that a test can look at it
 * afterwards. Both append to one log shared by the whole process, so a test that compares the log
 * has to empty it first. The failure tests look for fragments of the message and then check that
 * the root owns no components and its field is null.
 */
#include "forms/LayoutReader.h"

#include "FixtureForms.h"
#include "LayoutWriter.h"
#include "forms/Application.h"
#include "forms/Button.h"
#include "forms/Form.h"
#include "rtl/ClassRegistry.h"
#include "rtl/Exception.h"
#include "rtl/Properties.h"
#include "rtl/Stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The static lives inside the function, so it is built on first use and keeps its entries from one
// test to the next.
std::vector<std::string>& LoadedLog()
{
    static std::vector<std::string> log;
    return log;
}

// Keeps every property it is given, and notes when Loaded runs.
class TRecorder : public TComponent {
public:
    using TComponent::TComponent;
    void SetProperty(std::string_view name, const TValue& value, TComponent& root) override
    {
        // Left and Top go to the base class and are neither kept nor logged. Any other name is
        // accepted, so a layout can give a recorder made-up properties such as I8 or L.
        if (name == "Left" || name == "Top")
            return TComponent::SetProperty(name, value, root);
        properties.push_back({std::string(name), {value}});
        LoadedLog().push_back("set " + Name() + "." + std::string(name));
    }
    void Loaded() override { LoadedLog().push_back("loaded " + Name()); }
    // Returns the first match, so a name stored twice would give the earlier value. A missing name
    // throws instead of yielding a default, which fails the test that asked. The reference points
    // into `properties` and is good only until another property is added or the recorder is
    // destroyed.
    const TValue& Get(const std::string& name) const
    {
        for (const auto& p : properties)
            if (p.name == name)
                return p.Value();
        throw std::runtime_error("no property " + name);
    }
    std::vector<TPropertyValue> properties;
};

// Constructed during static initialization, so the name is registered before a test reads a layout
// with `: TRecorder` in it.
const RegisterComponent<TRecorder> g_recorder("TRecorder");

// A root with one published field and one handler, as a form has; its own table, no resource.
class TTestRoot : public TForm {
public:
    // The handler captures `this`, so it may be called only while this root is alive and at the
    // same address.
    TTestRoot() : TForm(nullptr) { m_click = TNotifyEvent([this](TObject*) { ++clicks; }); }
    // Returns a pointer into the root, valid as long as the root is. Null means the name is
    // unknown, which is what the "unknown method" case provokes with Button2Click.
    const std::any* FindMethod(std::string_view name) const override
    {
        return name == "Button1Click" ? &m_click : nullptr;
    }
    // The return value says whether the name is a published field, not whether the child fitted: a
    // null child or one of another class stores null and still returns true. False is no error to
    // the reader, since layouts with children such as R1 load into this root.
    bool BindField(std::string_view name, TComponent* child) override
    {
        if (name != "Button1")
            return false;
        Button1 = dynamic_cast<TButton*>(child);
        return true;
    }
    void Loaded() override { LoadedLog().push_back("loaded root"); }
    TButton* Button1 = nullptr;
    int clicks = 0;

private:
    std::any m_click;
};

// A component whose creation fails for a reason of its own, as the UDP component's does when the
// socket library is missing.
class EOwnFailure : public Exception {
public:
    using Exception::Exception;
};

class TFailingComponent : public TComponent {
public:
    // Throws from the body, when the TComponent part is already built with its owner. Unwinding
    // therefore runs the base destructor, and the owner must not be left holding the dead
    // component.
    explicit TFailingComponent(TComponent* owner) : TComponent(owner) { throw EOwnFailure("Could not load the library"); }
};

const RegisterComponent<TFailingComponent> g_failing("TFailingComponent");

// The malformed cases edit this text by exact substring and cut its compiled bytes at fixed sizes,
// so a change of spelling, order or length here has to be carried over to them. Left is 1000
// because that needs two bytes, which gives the Int16 tag those cases overwrite.
const char* const kSmallLayout = R"(object Root: TTestRoot
  Caption = 'Root'
  object Button1: TButton
    Left = 1000
    Caption = 'Go'
    OnClick = Button1Click
  end
end
)";

} // namespace

TEST(LayoutReader, StoredLayoutGivesTheMainWindowItsObjectsAndValues)
{
    // Constructing the form is what reads the layout; there is no separate load call. The geometry
    // expected below is also expected of the real widgets in the Qt backend test, so a changed
    // layout affects both.
    auto form = std::make_unique<fixture::TForm1>(nullptr);

    EXPECT_EQ(form->Name(), "Form1");
    EXPECT_EQ(form->Left(), 192);
    EXPECT_EQ(form->Top(), 107);
    EXPECT_EQ(form->Width(), 234);
    EXPECT_EQ(form->Height(), 149);
    EXPECT_EQ(form->Caption(), "Form1");
    EXPECT_EQ(form->Color(), clBtnFace);
    EXPECT_EQ(form->Font().Charset(), 1); // DEFAULT_CHARSET
    EXPECT_EQ(form->Font().Color(), clWindowText);
    EXPECT_EQ(form->Font().Height(), -11);
    EXPECT_EQ(form->Font().Name(), "MS Sans Serif");
    EXPECT_EQ(form->Font().Style(), TFontStyles{});
    EXPECT_FALSE(form->OldCreateOrder());
    EXPECT_EQ(form->PixelsPerInch(), 96);
    EXPECT_EQ(form->TextHeight(), 13);

    // These are assertions, not expectations, because the code below indexes the list and
    // dereferences both fields.
    ASSERT_EQ(form->Components().size(), 2u);
    ASSERT_EQ(form->Components()[0], form->Button1);
    ASSERT_EQ(form->Components()[1], form->Beacon1);

    TButton* button = form->Button1;
    EXPECT_EQ(button->Name(), "Button1");
    EXPECT_EQ(button->Owner(), form.get());
    EXPECT_EQ(button->Parent(), form.get());
    EXPECT_EQ(button->Left(), 104);
    EXPECT_EQ(button->Top(), 72);
    EXPECT_EQ(button->Width(), 113);
    EXPECT_EQ(button->Height(), 41);
    EXPECT_EQ(button->Caption(), "Button1");
    EXPECT_EQ(button->TabOrder(), 0);
    EXPECT_TRUE(button->ParentFont());
    EXPECT_EQ(button->Font().Name(), "MS Sans Serif");
    // Clicking shows that the stored handler name was resolved to this form's own method, with the
    // button passed as sender.
    button->Click();
    EXPECT_EQ(form->clickSenders, (std::vector<TObject*>{button}));

    TIdUDPServer* beacon = form->Beacon1;
    EXPECT_EQ(beacon->Name(), "Beacon1");
    EXPECT_EQ(beacon->Bindings().Count(), 0);
    EXPECT_EQ(beacon->DefaultPort(), 0);
    EXPECT_FALSE(beacon->Active());
    EXPECT_EQ(beacon->DesignLeft(), 8);
    EXPECT_EQ(beacon->DesignTop(), 8);
    // Stops the test before an unset handler is called. The handler is then invoked directly with
    // an empty stream and a null binding, so no socket traffic is needed to show that it reaches
    // the form.
    ASSERT_TRUE(beacon->OnUDPRead());
    TMemoryStream data;
    beacon->OnUDPRead()(beacon, &data, nullptr);
    EXPECT_EQ(form->reads, 1);
}

TEST(LayoutReader, ComponentsExistWithStoredValuesInTheDerivedConstructor)
{
    // The fixture notes in its constructor what it saw there. Looking at Button1 only after
    // construction could not tell whether it existed in time.
    fixture::TForm1 form(nullptr);
    EXPECT_TRUE(form.button1ExistedInConstructor);
    EXPECT_EQ(form.button1CaptionInConstructor, "Button1");
}

TEST(LayoutReader, AppliesPropertiesInStoredOrderThenCallsLoadedOnEveryComponent)
{
    // Recorders in other tests write to the same log, so leftovers would break the exact
    // comparison below.
    LoadedLog().clear();
    const Bytes bytes = CompileTextLayout(R"(object Root: TTestRoot
  object R1: TRecorder
    A = 1
    B = 2
  end
  object R2: TRecorder
    C = 3
  end
end
)");
    TTestRoot root;
    ReadLayout(bytes, root);
    // All properties of R1 come before those of R2, and no Loaded call comes before the last
    // property is set. A Loaded override can thus rely on the whole tree being filled. The root is
    // called first, then the children in stored order.
    EXPECT_EQ(LoadedLog(), (std::vector<std::string>{"set R1.A", "set R1.B", "set R2.C", "loaded root", "loaded R1",
                                                     "loaded R2"}));
}

TEST(LayoutReader, RoundTripsEveryKindOfValueFromTextThroughTheBinaryForm)
{
    // The four integers need one, two, four and eight bytes: -11, 4000, -16777201 and
    // -1099511627776, which is -2^40. The 300-character string is spliced in between two raw
    // literals because it must exceed the 255 bytes a short string can hold. In Text, the doubled
    // quote gives one quote and #9 a tab.
    const Bytes bytes = CompileTextLayout(R"(object Root: TTestRoot
  object R: TRecorder
    I8 = -11
    I16 = 4000
    I32 = -16777201
    I64 = -1099511627776
    Real = -2.5e-3
    Text = 'It''s'#9'ok'
    Long = ')" + std::string(300, 'y') + R"('
    Id = clBtnFace
    Yes = True
    No = False
    Nothing = nil
    Empty = []
    Styles = [fsBold, fsUnderline]
    List = ( 1 'two' three )
    Items = <
      item
        Port = 4000
        IP = '198.51.100.1'
      end
      item
      end>
    None = <>
    Data = { DEADBEEF }
  end
end
)");
    TTestRoot root;
    ReadLayout(bytes, root);
    ASSERT_EQ(root.Components().size(), 1u);
    // The cast is to a reference, so a child of the wrong class throws instead of giving a null
    // pointer. The root owns the recorder, so `r` must not outlive it.
    const auto& r = dynamic_cast<const TRecorder&>(*root.Components()[0]);

    EXPECT_EQ(r.Get("I8").integer, -11);
    EXPECT_EQ(r.Get("I16").integer, 4000);
    EXPECT_EQ(r.Get("I32").integer, -16777201);
    EXPECT_EQ(r.Get("I64").integer, -1099511627776);
    EXPECT_EQ(r.Get("Real").kind, TValue::Kind::Double);
    EXPECT_DOUBLE_EQ(r.Get("Real").real, -2.5e-3);
    EXPECT_EQ(r.Get("Text").text, "It's\tok");
    EXPECT_EQ(r.Get("Long").text, std::string(300, 'y'));
    // An identifier stays a name at this stage; turning clBtnFace into a colour is left to the
    // property that receives it.
    EXPECT_EQ(r.Get("Id").kind, TValue::Kind::Ident);
    EXPECT_EQ(r.Get("Id").text, "clBtnFace");
    EXPECT_TRUE(r.Get("Yes").boolean);
    // The kind is checked as well, because a value that was never read as a boolean could also
    // hold false.
    EXPECT_EQ(r.Get("No").kind, TValue::Kind::Boolean);
    EXPECT_FALSE(r.Get("No").boolean);
    EXPECT_EQ(r.Get("Nothing").kind, TValue::Kind::Nil);
    EXPECT_EQ(r.Get("Empty").kind, TValue::Kind::Set);
    EXPECT_TRUE(r.Get("Empty").set.empty());
    EXPECT_EQ(r.Get("Styles").set, (std::vector<std::string>{"fsBold", "fsUnderline"}));
    const TValue& list = r.Get("List");
    ASSERT_EQ(list.list.size(), 3u);
    EXPECT_EQ(list.list[0].integer, 1);
    EXPECT_EQ(list.list[1].text, "two");
    EXPECT_EQ(list.list[2].text, "three");
    const TValue& items = r.Get("Items");
    ASSERT_EQ(items.items.size(), 2u);
    ASSERT_EQ(items.items[0].properties.size(), 2u);
    EXPECT_EQ(items.items[0].properties[0].name, "Port");
    EXPECT_EQ(items.items[0].properties[0].Value().integer, 4000);
    EXPECT_EQ(items.items[0].properties[1].Value().text, "198.51.100.1");
    // An item without properties still counts as an item, so the collection keeps its size and
    // positions.
    EXPECT_TRUE(items.items[1].properties.empty());
    // An empty collection keeps its own kind, distinct from the empty set and from nil above.
    EXPECT_EQ(r.Get("None").kind, TValue::Kind::Collection);
    EXPECT_TRUE(r.Get("None").items.empty());
    EXPECT_EQ(r.Get("Data").binary, (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
}

TEST(LayoutReader, ReadsTheFormatsOtherEncodingsOfNumbersAndStrings)
{
    // Property values the compiler never writes but the format allows: Single 1.5, Double 0.25,
    // Currency 12.3456, a UTF-16 string "Aé" and a UTF-8 string.
    const Bytes bytes{'T', 'P', 'F', '0', 9, 'T', 'T', 'e', 's', 't', 'R', 'o', 'o', 't', 0, 0,
                      9, 'T', 'R', 'e', 'c', 'o', 'r', 'd', 'e', 'r', 1, 'R',
                      1, 'S', 15, 0x00, 0x00, 0xC0, 0x3F,
                      1, 'D', 21, 0, 0, 0, 0, 0, 0, 0xD0, 0x3F,
                      1, 'C', 16, 0x40, 0xE2, 0x01, 0, 0, 0, 0, 0,
                      1, 'W', 18, 2, 0, 0, 0, 'A', 0, 0xE9, 0,
                      1, 'U', 20, 2, 0, 0, 0, 0xC3, 0xA9,
                      0, 0, 0};
    // The root has name length 0 and no properties. The three closing zeros end R's properties,
    // R's children and the root's children. Currency is a 64-bit integer counting ten-thousandths:
    // 40 E2 01 is 123456, so 12.3456. The count 2 means two 16-bit units for W but two bytes for
    // U, where C3 A9 is a single character.
    TTestRoot root;
    ReadLayout(bytes, root);
    const auto& r = dynamic_cast<const TRecorder&>(*root.Components().at(0));
    EXPECT_DOUBLE_EQ(r.Get("S").real, 1.5);
    EXPECT_DOUBLE_EQ(r.Get("D").real, 0.25);
    EXPECT_DOUBLE_EQ(r.Get("C").real, 12.3456);
    // Text is UTF-8 in memory whatever the stored encoding, so the unit 00E9 comes out as C3 A9.
    EXPECT_EQ(r.Get("W").text, "A\xC3\xA9");
    EXPECT_EQ(r.Get("U").text, "\xC3\xA9");
}

TEST(LayoutReader, AWideStringWithALoneSurrogateReadsAsValidUtf8)
{
    // W = U+1F600 as a pair, then a high surrogate before 'A', a low one on its own, and a high
    // one that ends the string: each lone one is U+FFFD.
    const Bytes bytes{'T', 'P', 'F', '0', 9, 'T', 'T', 'e', 's', 't', 'R', 'o', 'o', 't', 0, 0,
                      9, 'T', 'R', 'e', 'c', 'o', 'r', 'd', 'e', 'r', 1, 'R',
                      1, 'W', 18, 6, 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0xD8, 'A', 0, 0x00, 0xDC, 0xFF, 0xDB,
                      0, 0, 0};
    // The six units are D83D DE00, D800, 0041, DC00 and DBFF. The pair gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600, four bytes in UTF-8. The 'A' after D800 must survive: a high
    // surrogate may consume the next unit only if that is a low one.
    TTestRoot root;
    ReadLayout(bytes, root);
    const auto& r = dynamic_cast<const TRecorder&>(*root.Components().at(0));
    // The literal is split before "A" because A is a hex digit and would otherwise be read as part
    // of the \xBD escape.
    EXPECT_EQ(r.Get("W").text, "\xF0\x9F\x98\x80\xEF\xBF\xBD" "A\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(LayoutReader, MalformedStreamsRaiseSayingWhatAndWhereAndLeaveNothingBehind)
{
    const Bytes good = CompileTextLayout(kSmallLayout);
    // Replaces the first occurrence only. If `from` is not in the layout, find returns npos and
    // replace throws, so a stale case fails loudly instead of testing the unchanged text.
    auto withText = [](std::string from, const std::string& to) {
        std::string text = kSmallLayout;
        text.replace(text.find(from), from.size(), to);
        return CompileTextLayout(text);
    };
    auto truncated = [&](size_t size) { return Bytes(good.begin(), good.begin() + static_cast<long>(size)); };
    Bytes badSignature = good;
    badSignature[3] = '1';
    Bytes badTag = good;
    // The tag of Button1's Left value (Int16 1000) becomes a number the format does not have.
    const size_t leftTag = std::string(good.begin(), good.end()).find("Left") + 4;
    ASSERT_EQ(badTag[leftTag], 0x03);
    // 0x42 is the 66 that the expected message names, and the expected offset is that of the tag
    // itself.
    badTag[leftTag] = 0x42;

    // Each string in `says` must occur somewhere in the message; the rest of the wording is free.
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<std::string> says;
    };
    // The cuts fall inside one element each. Seven bytes are the signature, a length byte and two
    // of the nine letters of TTestRoot; thirty end after the first letter of the caption 'Root';
    // leftTag + 2 keeps the tag and one of the two value bytes.
    const std::vector<Case> cases{
        {"empty", {}, {"signature", "byte 0"}},
        {"bad signature", badSignature, {"signature TPF0", "byte 0"}},
        {"cut in the signature", truncated(2), {"signature"}},
        {"cut in the class name", truncated(7), {"ends early", "at byte"}},
        {"cut in the caption", truncated(30), {"Root.Caption", "ends early"}},
        {"cut in a child's value", truncated(leftTag + 2), {"Root.Button1.Left", "ends early"}},
        {"cut before the last end marker", truncated(good.size() - 1), {"Root at byte", "ends early"}},
        {"unknown value tag", badTag, {"Root.Button1.Left", "unknown value tag 66", "byte " + std::to_string(leftTag)}},
        {"unknown class", withText("TButton", "TNoSuchButton"), {"Root.Button1", "TNoSuchButton"}},
        {"unknown property", withText("Left = 1000", "Colour = 5"), {"Root.Button1.Colour", "Colour"}},
        {"unknown method", withText("= Button1Click", "= Button2Click"), {"Root.Button1.OnClick", "Button2Click"}},
        {"unknown identifier value", withText("Left = 1000", "Color = clNoSuchColour"),
         {"Root.Button1.Color", "clNoSuchColour"}},
        {"value of the wrong kind", withText("'Go'", "42"), {"Root.Button1.Caption", "string"}},
        {"inherited object", withText("object Button1", "inherited Button1"), {"inherited"}},
    };
    for (const Case& c : cases) {
        // A fresh root for each case, so that nothing left by one failure can affect the next.
        TTestRoot root;
        try {
            ReadLayout(c.bytes, root);
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const EReadError& e) {
            for (const std::string& part : c.says)
                EXPECT_NE(e.Message().find(part), std::string::npos) << c.what << ": " << e.Message();
        }
        // Several cases fail after Button1 has been created, for instance at its OnClick. It must
        // be gone from the root by then, and the field must not be left pointing to it.
        EXPECT_TRUE(root.Components().empty()) << c.what;
        EXPECT_EQ(root.Button1, nullptr) << c.what;
    }
}

TEST(LayoutReader, ReadsTheDeepestNestingTheCompilerWrites)
{
    // Objects 64 deep below the root, and values 64 deep below a property's value (64 lists, the
    // integer in the innermost): one more level of either is refused by both.
    std::string text = "object Root: TTestRoot\n";
    // These 64 objects and the root need 65 `end` lines, which is why the closing loop runs to 64
    // inclusive. L is written before the first `end`, so it belongs to the innermost object, R63.
    for (int i = 0; i < 64; ++i)
        text += "object R" + std::to_string(i) + ": TRecorder\n";
    text += "L = " + std::string(64, '(') + "1" + std::string(64, ')') + "\n";
    for (int i = 0; i <= 64; ++i)
        text += "end\n";
    TTestRoot root;
    ReadLayout(CompileTextLayout(text), root);
    // The root owns every object of the layout however deep it is nested, so the list is flat and
    // its last entry is R63.
    ASSERT_EQ(root.Components().size(), 64u);
    const TValue* value = &dynamic_cast<const TRecorder&>(*root.Components().back()).Get("L");
    // Each round steps into the only element of a list, so after 64 rounds `value` is the integer.
    // The size is asserted before element 0 is taken.
    for (int level = 0; level < 64; ++level) {
        ASSERT_EQ(value->kind, TValue::Kind::List) << level;
        ASSERT_EQ(value->list.size(), 1u) << level;
        value = &value->list[0];
    }
    EXPECT_EQ(value->integer, 1);
}

TEST(LayoutReader, TheRootClassMustMatch)
{
    TTestRoot root;
    try {
        // The third argument is the class the caller expects. The stream is well formed and names
        // TTestRoot, so only this comparison can fail.
        ReadLayout(CompileTextLayout(kSmallLayout), root, "TOtherForm");
        FAIL() << "no exception";
    } catch (const EReadError& e) {
        EXPECT_NE(e.Message().find("TTestRoot, not TOtherForm"), std::string::npos) << e.Message();
    }
}

TEST(LayoutReader, AMissingResourceIsNamed)
{
    TTestRoot root;
    try {
        ReadLayoutResource("TNOSUCHFORM", root);
        FAIL() << "no exception";
    } catch (const EReadError& e) {
        EXPECT_NE(e.Message().find("TNOSUCHFORM"), std::string::npos);
    }
}

TEST(LayoutReader, AFormWhoseLayoutFailsIsDestroyedSafely)
{
    try {
        // The exception leaves the constructor, so the form's own destructor never runs; the base
        // classes have to clean up the partly read tree on their own. The byte offset below
        // depends on the fixture's layout and moves if anything before the bad property changes.
        fixture::TBrokenForm form(nullptr);
        FAIL() << "no exception";
    } catch (const EReadError& e) {
        EXPECT_NE(e.Message().find("Form2.Button1.Colour"), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find("byte 39"), std::string::npos) << e.Message();
    }
}

TEST(LayoutReader, AComponentsOwnFailurePassesThroughUnwrappedAndLeavesNothingBehind)
{
    const Bytes bytes = CompileTextLayout(R"(object Root: TTestRoot
  object Button1: TButton
    Caption = 'Go'
  end
  object Failing1: TFailingComponent
  end
end
)");
    // Button1 is complete before Failing1 is created, so the checks at the end show that finished
    // siblings are removed too, not just the component that threw.
    TTestRoot root;
    try {
        ReadLayout(bytes, root);
        FAIL() << "no exception";
    } catch (const EReadError& e) {
        FAIL() << "wrapped as a read error: " << e.Message();
    } catch (const EOwnFailure& e) {
        EXPECT_EQ(e.Message(), "Could not load the library");
    }
    EXPECT_TRUE(root.Components().empty());
    EXPECT_EQ(root.Button1, nullptr);
}

namespace {

// The main window's layout read for a class that publishes one field more than the layout fills.
class TFormWithAnEmptyField : public TForm {
public:
    TButton* Button1 = nullptr;
    TIdUDPServer* Beacon1 = nullptr;
    TButton* Button2 = nullptr; // no such component in the layout
    void Button1Click(TObject*) {}
    void Beacon1UDPRead(TObject*, TStream*, TIdSocketHandle*) {}
    // Defined below the table, because the body uses the table and the table needs the complete
    // class.
    explicit TFormWithAnEmptyField(TComponent* owner);
};

// The first argument is the class name in the stored layout, not this class's own name; that is
// how this class comes to read the main window's layout.
const TPublished<TFormWithAnEmptyField> kEmptyFieldPublished{"TForm1", {
    {"Button1", &TFormWithAnEmptyField::Button1},
    {"Beacon1", &TFormWithAnEmptyField::Beacon1},
    {"Button2", &TFormWithAnEmptyField::Button2},
    {"Button1Click", &TFormWithAnEmptyField::Button1Click},
    {"Beacon1UDPRead", &TFormWithAnEmptyField::Beacon1UDPRead},
}};

TFormWithAnEmptyField::TFormWithAnEmptyField(TComponent* owner) : TForm(owner)
{
    LoadLayout(kEmptyFieldPublished);
}

} // namespace

TEST(LayoutReader, APublishedFieldTheLayoutLeavesEmptyIsAReadErrorNamingIt)
{
    try {
        TFormWithAnEmptyField form(nullptr);
        FAIL() << "no exception: Button2 would stay unset";
    } catch (const EReadError& e) {
        EXPECT_NE(e.Message().find("Form1"), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find("Button2"), std::string::npos) << e.Message();
        // Only the field left null may be named. Button1 was filled, so finding it in the message
        // would mean the error blames the wrong field.
        EXPECT_EQ(e.Message().find("Button1"), std::string::npos) << e.Message();
    }
}
