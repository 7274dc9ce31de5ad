object Form1: TForm1
  Left = 192
  Top = 107
  Width = 234
  Height = 149
  Caption = 'Form1'
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  PixelsPerInch = 96
  TextHeight = 13
  object Button1: TButton
    Left = 104
    Top = 72
    Width = 113
    Height = 41
    Caption = 'Button1'
    TabOrder = 0
    OnClick = Button1Click
  end
  object Beacon1: TIdUDPServer
    Bindings = <>
    DefaultPort = 0
    OnUDPRead = Beacon1UDPRead
    Left = 8
    Top = 8
  end
end
