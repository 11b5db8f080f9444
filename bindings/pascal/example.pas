{ Writes a few cities to the file named on the command line, then shows that a failure
  is a code the host reads and carries on from.
  This file is UTF-8 and sets no $codepage: its literals reach the library as they are. }
program example;

{$mode objfpc}{$H+}

uses
  ctypes, sysutils, pinscribe;

const
  ZurichData: array[0..1] of TPinscribeData = (
    (name: 'population'; value: '421878'),
    (name: 'canton'; value: 'Zürich'));
  TokyoData: array[0..0] of TPinscribeData = ((name: 'note'; value: '首都'));

var
  w: PPinscribeWriter;

{ Stops at the first failure; the file is dropped, an earlier one stays. }
procedure Check(code: cint);
begin
  if code = PINSCRIBE_OK then Exit;
  WriteLn(StdErr, 'error ', code, ': ', pinscribe_errmsg(w));
  pinscribe_discard(w);
  Halt(1);
end;

procedure WriteCities(const path: AnsiString);
var
  red, blue: TPinscribeStyle;
  p: TPinscribePlacemark;
  asia: array[0..1] of TPinscribePlacemark;
  code: cint;
begin
  code := pinscribe_open(w, PAnsiChar(path), nil);
  if code <> PINSCRIBE_OK then
  begin
    WriteLn(StdErr, 'error ', code, ': ', pinscribe_strerror(code), ': ', path);
    Halt(1);
  end;
  Check(pinscribe_document(w, 'Cities', 'Zürich & <friends>', 1));

  red := Default(TPinscribeStyle);
  red.size := SizeOf(red);
  red.id := 'red';
  red.icon_color := $ff0000ff;
  red.icon_scale := 1.1;
  Check(pinscribe_add_style(w, @red));
  blue := Default(TPinscribeStyle);
  blue.size := SizeOf(blue);
  blue.id := 'blue';
  blue.icon_color := $ffff0000;
  blue.icon_href := 'http://maps.google.com/mapfiles/kml/paddle/blu-circle.png';
  blue.label_color := $ffffffff;
  blue.label_scale := 0.9;
  Check(pinscribe_add_style(w, @blue));
  Check(pinscribe_add_style_map(w, 'pin', 'red', 'blue'));

  Check(pinscribe_begin_folder(w, 'Europe'));
  p := Default(TPinscribePlacemark);
  p.size := SizeOf(p);
  p.name := 'Zürich';
  p.style := 'pin';
  p.longitude := 8.5417;
  p.latitude := 47.3769;
  p.has_altitude := 1;
  p.altitude := 408;
  p.altitude_mode := PINSCRIBE_ABSOLUTE;
  p.description := 'Größte Stadt der Schweiz';
  p.snippet := 'ZH';
  p.when := '2024-05-01';
  p.data := @ZurichData[0];
  p.data_count := Length(ZurichData);
  Check(pinscribe_add_placemark(w, @p));
  p := Default(TPinscribePlacemark);
  p.size := SizeOf(p);
  p.name := 'København';
  p.style := 'red';
  p.longitude := 12.5683;
  p.latitude := 55.6761;
  Check(pinscribe_add_placemark(w, @p));
  Check(pinscribe_end_folder(w));

  Check(pinscribe_begin_folder(w, 'Asia'));
  asia[0] := Default(TPinscribePlacemark);
  asia[0].size := SizeOf(asia[0]);
  asia[0].name := '東京';
  asia[0].style := 'blue';
  asia[0].longitude := 139.6917;
  asia[0].latitude := 35.6895;
  asia[0].data := @TokyoData[0];
  asia[0].data_count := Length(TokyoData);
  asia[1] := Default(TPinscribePlacemark);
  asia[1].size := SizeOf(asia[1]);
  asia[1].name := '서울';
  asia[1].longitude := 126.978;
  asia[1].latitude := 37.5665;
  asia[1].has_altitude := 1;
  asia[1].altitude := 38;
  asia[1].altitude_mode := PINSCRIBE_RELATIVE_TO_GROUND;
  Check(pinscribe_add_placemarks(w, @asia[0], Length(asia), nil));

  { ends the open folder and the document, and puts the file in place }
  code := pinscribe_close(w);
  if code <> PINSCRIBE_OK then
  begin
    WriteLn(StdErr, 'error ', code, ': ', pinscribe_strerror(code), ': ', path);
    Halt(1);
  end;
  WriteLn('wrote ', path);
end;

var
  path, nowhere: AnsiString;
  code: cint;
begin
  if ParamCount > 0 then path := ParamStr(1) else path := 'cities.kml';
  WriteCities(path);

  nowhere := ExtractFilePath(ExpandFileName(path)) + 'no-such-folder' + DirectorySeparator +
    'cities.kml';
  code := pinscribe_open(w, PAnsiChar(nowhere), nil);
  if code = PINSCRIBE_E_INVALID_FILENAME then
    WriteLn('could not write: error ', code, ': ', pinscribe_strerror(code), ': ', nowhere)
  else if code <> PINSCRIBE_OK then
    WriteLn('could not write, but not for the missing folder: error ', code)
  else
    pinscribe_discard(w);
  WriteLn('carried on, library ', pinscribe_version);
end.
