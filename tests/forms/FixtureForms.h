#pragma once
// Forms for the tests, declared the way the program declares its own: published component
// fields and handlers (public), a table of them beside the constructor, and the layout read as
// the constructor's first statement.
#include "forms/Button.h"
#include "forms/Form.h"
#include "udp/IdUDPServer.h"

#include <functional>
#include <string>
#include <vector>

namespace fixture {

// The program's main window in shape: built from the stored layout TFORM1 (ui/Unit1.dfm).
class TForm1 : public TForm {
public:
    TButton* Button1 = nullptr;
    TIdUDPServer* Beacon1 = nullptr;
    void Button1Click(TObject* Sender);
    void Beacon1UDPRead(TObject* Sender, TStream* AData, TIdSocketHandle* ABinding);

    explicit TForm1(TComponent* Owner);

    // What the tests look at.
    std::vector<TObject*> clickSenders;
    std::function<void()> onClick; // more for Button1Click to do, per test
    int reads = 0;
    bool button1ExistedInConstructor = false;
    std::string button1CaptionInConstructor;
    TForm1* globalDuringConstruction = nullptr;
};

// Set by Application->CreateForm(Form1) in the tests, as the program's global is.
extern TForm1* Form1;

// A form whose stored layout (TBROKENFORM) names a property its button does not have.
class TBrokenForm : public TForm {
public:
    TButton* Button1 = nullptr;
    explicit TBrokenForm(TComponent* Owner);
};

} // namespace fixture
