object Root: TTestRoot
  object R: TRecorder
    I8 = -11
    I16 = 4000
    I32 = -16777201
    I64 = -1099511627776
    Hex = $7FFF
    Real = -2.5e-3
    Text = 'It''s'#9'ok' + ' joined'
    Id = clBtnFace
    Yes = True
    No = False
    Nothing = nil
    Empty = []
    Styles = [fsBold, fsUnderline]
    List = ( 1 'two' three ( 4.5 ) )
    Items = <
      item
        Port = 4000
        IP = '198.51.100.1'
      end
      item
      end>
    None = <>
    Data = { DEADBEEF
      0102 }
  end
  inherited Frame1: TFrame [2]
  end
  inline Frame2: TFrame
  end
  object TPanel
  end
end
