#include "Unit1.h"

#include "FormCheckPorts.h"
#include "LinkCheck.h"

TForm1* Form1 = nullptr;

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
    // The layout stores port 0; the program always listens on 4000, from now until the window
    // is destroyed. A taken port raises here and the window is never made.
    Beacon1->SetDefaultPort(kProbePort);
    Beacon1->SetActive(true);
}

TForm1::~TForm1()
{
    // Stop listening before the other components go: the port is free once this returns, or,
    // from inside Beacon1's own handler, once that handler has returned. Destroying the endpoint
    // raises nothing, where deactivating it would raise there.
    delete Beacon1;
    Beacon1 = nullptr;
}

void TForm1::Button1Click(TObject* /*Sender*/)
{
    FormCheckPorts ports(*Beacon1);
    RunLinkCheck(ports, ports, ports, ports);
}

void TForm1::Beacon1UDPRead(TObject* /*Sender*/, TStream* AData, TIdSocketHandle* /*ABinding*/)
{
    RecogniseEcho(*AData);
}
