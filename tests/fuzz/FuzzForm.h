#pragma once
// The main window in shape for the fuzz targets: the same class name, published fields and
// handlers as ui/Unit1's TForm1, built from the layout resource TFORM1, and nothing more (it
// neither activates Beacon1 nor runs a check). Its receive handler does what the program's does
// (RecogniseEcho) and lets a target watch each call.
#include "forms/Button.h"
#include "forms/Form.h"
#include "udp/IdUDPServer.h"

#include <functional>

namespace fuzz {

class TForm1 : public TForm {
public:
    TButton* Button1 = nullptr;
    TIdUDPServer* Beacon1 = nullptr;
    void Button1Click(TObject* Sender);
    void Beacon1UDPRead(TObject* Sender, TStream* AData, TIdSocketHandle* ABinding);

    explicit TForm1(TComponent* Owner);

    // Called at the start of every Beacon1UDPRead, before the echo is recognised.
    std::function<void(TObject* Sender, TStream* AData, TIdSocketHandle* ABinding)> onRead;
    int clicks = 0;
};

} // namespace fuzz
