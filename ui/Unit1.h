#pragma once
// The main window: one button that runs the link check, and the UDP endpoint that the check
// sends from and listens on. The endpoint is bound on port 4000 for the window's whole life.
#include "forms/Button.h"
#include "forms/Form.h"
#include "udp/IdUDPServer.h"

class TStream;
class TIdSocketHandle;

class TForm1 : public TForm {
public: // published: the stored layout binds these by name
    TButton* Button1 = nullptr;
    TIdUDPServer* Beacon1 = nullptr;
    void Button1Click(TObject* Sender);
    void Beacon1UDPRead(TObject* Sender, TStream* AData, TIdSocketHandle* ABinding);

public:
    explicit TForm1(TComponent* Owner);
    ~TForm1() override;
};

extern TForm1* Form1;
