{ The eight operations through the ordinals the DLL exports them by, in the order of a
  whole file. Each call writes something of its own, so that an ordinal bound to another
  operation changes the file or ends the process.
  This file is UTF-8 and sets no $codepage: its literals reach the library as they are. }
program operations;

{$mode objfpc}{$H+}
{$ifndef windows}
  {$fatal The eight operations are declared for Windows only}
{$endif}

uses
  pinscribe;

procedure Expect(ok: Boolean; const operation: AnsiString);
begin
  if ok then Exit;
  WriteLn(StdErr, operation, ' returned false');
  Halt(1);
end;

var
  path: AnsiString;
begin
  path := ParamStr(1);
  Expect(MakeKMLFileBegin(PAnsiChar(path)), 'MakeKMLFileBegin');
  Expect(MakeKMLHeader('Cities', 'Two cities'), 'MakeKMLHeader');
  Expect(MakeKMLStyle(1, $0000FF), 'MakeKMLStyle');
  Expect(MakeKMLStyle(2, $FF0000), 'MakeKMLStyle');
  Expect(MakeKMLStyles('<!-- the host''s styles -->'), 'MakeKMLStyles');
  Expect(MakeKMLDataBegin('Europe'), 'MakeKMLDataBegin');
  MakeKMLPoint('Zürich', 'smL1', 8.5417, 47.3769);
  MakeKMLPoint('København', 'smL2', 12.5683, 55.6761);
  Expect(MakeKMLDataEnd, 'MakeKMLDataEnd');
  Expect(MakeKMLFileEnd, 'MakeKMLFileEnd');
  WriteLn('wrote ', path);
end.
