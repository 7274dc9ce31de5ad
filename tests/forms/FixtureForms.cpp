/*
 * Defines the two forms the tests create, one whose layout loads and one whose layout fails. Each
 * constructor hands LoadLayout a table that ties the names in the stored layout to members of the
 * class, and the working form then notes what it finds for the tests to check.
 */
#include "FixtureForms.h"

#include "rtl/Resources.h"

#include <array>

namespace fixture {

TForm1* Form1 = nullptr;

namespace {

const TPublished<TForm1> kForm1Published{"TForm1", {
    {"Button1", &TForm1::Button1},
    {"Beacon1", &TForm1::Beacon1},
    {"Button1Click", &TForm1::Button1Click},
    {"Beacon1UDPRead", &TForm1::Beacon1UDPRead},
}};

const TPublished<TBrokenForm> kBrokenPublished{"TBrokenForm", {
    {"Button1", &TBrokenForm::Button1},
}};

// object Form2: TBrokenForm / object Button1: TButton / Colour = 5 / end / end
constexpr std::array<uint8_t, 51> kBrokenBytes{
    'T', 'P', 'F', '0',
    11, 'T', 'B', 'r', 'o', 'k', 'e', 'n', 'F', 'o', 'r', 'm', 5, 'F', 'o', 'r', 'm', '2', 0,
    7, 'T', 'B', 'u', 't', 't', 'o', 'n', 7, 'B', 'u', 't', 't', 'o', 'n', '1',
    6, 'C', 'o', 'l', 'o', 'u', 'r', 2, 5, 0, 0,
    0,
};
// Registered during static initialization, before any test can construct the form.
const ResourceRegistration g_brokenLayout("TBROKENFORM", kBrokenBytes);

} // namespace

TForm1::TForm1(TComponent* Owner) : TForm(Owner)
{
    LoadLayout(kForm1Published);
    // Taken after LoadLayout, so these show that the components exist and carry their stored
    // values while the constructor is still running.
    button1ExistedInConstructor = Button1 != nullptr;
    button1CaptionInConstructor = Button1 ? Button1->Caption() : "";
    globalDuringConstruction = Form1;
}

void TForm1::Button1Click(TObject* Sender)
{
    // Recorded before onClick runs, so a callback can count its own press and a throwing one is
    // still counted.
    clickSenders.push_back(Sender);
    if (onClick)
        onClick();
}

void TForm1::Beacon1UDPRead(TObject*, TStream*, TIdSocketHandle*)
{
    ++reads;
}

TBrokenForm::TBrokenForm(TComponent* Owner) : TForm(Owner)
{
    LoadLayout(kBrokenPublished);
}

} // namespace fixture
