/*
 * Ties the names in a stored layout to the form's members through one table, then counts clicks
 * and handles received datagrams.
 */
#include "FuzzForm.h"

#include "LinkCheck.h"

namespace fuzz {
namespace {

const TPublished<TForm1> kPublished{"TForm1", {
    {"Button1", &TForm1::Button1},
    {"Beacon1", &TForm1::Beacon1},
    {"Button1Click", &TForm1::Button1Click},
    {"Beacon1UDPRead", &TForm1::Beacon1UDPRead},
}};

} // namespace

TForm1::TForm1(TComponent* Owner) : TForm(Owner)
{
    LoadLayout(kPublished);
}

void TForm1::Button1Click(TObject*)
{
    ++clicks;
}

void TForm1::Beacon1UDPRead(TObject* Sender, TStream* AData, TIdSocketHandle* ABinding)
{
    if (onRead)
        onRead(Sender, AData, ABinding);
    // Gets the stream wherever onRead left it, so an observer that reads should rewind, as OnRead
    // does.
    RecogniseEcho(*AData);
}

} // namespace fuzz
