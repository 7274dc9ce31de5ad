object Form1: TForm1
  Caption = 'Plug'#13#10'check'
  Font.Style = [fsBold, fsItalic]
  object Button1: TButton
    Left = -5
    Width = 70000
    Caption = 'Button1'
    Font.Height = -30
    Font.Name = 'Arial'
    ParentFont = False
    Visible = False
    OnClick = Button1Click
  end
  object Beacon1: TIdUDPServer
    Bindings = <
      item
        IP = '198.51.100.1'
        Port = 4000
      end
      item
      end>
    BufferSize = 512
    BroadcastEnabled = True
    ThreadedEvent = False
    OnUDPRead = Beacon1UDPRead
  end
end
