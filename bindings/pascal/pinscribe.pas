{ Free Pascal declarations of the pinscribe_* C API (writer.h), and on Windows of the
  eight MakeKML* operations (pinscribe.h) by ordinal.

  Texts are PAnsiChar to NUL-terminated UTF-8: a literal of a UTF-8 source file without
  $codepage, or PAnsiChar(s) of a UTF8String s. A PAnsiChar returned by the library
  belongs to it: copy it, never free it.

  A status code is 0, an I/O failure above 0, a misuse below 0; pinscribe_strerror
  says which. The codes are listed once, in errors.inc. }
unit pinscribe;

{$mode objfpc}{$H+}
{$packrecords c}

interface

uses
  ctypes;

const
{$ifdef windows}
  PinScribeLibrary = 'pinscribe.dll';
{$else}
  PinScribeLibrary = 'pinscribe';
{$endif}

  PINSCRIBE_OK = 0;

  { pinscribe_options.flags }
  PINSCRIBE_KMZ = $1;
  PINSCRIBE_IN_PLACE = $2;
  PINSCRIBE_RAW_MARKUP = $4;

  { pinscribe_placemark.altitude_mode }
  PINSCRIBE_CLAMP_TO_GROUND = 0;
  PINSCRIBE_RELATIVE_TO_GROUND = 1;
  PINSCRIBE_ABSOLUTE = 2;

type
  { Opaque: only the library looks inside. }
  TPinscribeWriter = record end;
  PPinscribeWriter = ^TPinscribeWriter;

  TPinscribeOptions = record
    size: csize_t;
    flags: cuint32;
    buffer_size: csize_t;
    decimals: cint;       { of coordinates, at most: 1 to 8; 0: 8 }
  end;
  PPinscribeOptions = ^TPinscribeOptions;

  TPinscribeStyle = record
    size: csize_t;
    id: PAnsiChar;
    icon_color: cuint32;
    icon_scale: cdouble;
    icon_href: PAnsiChar;
    label_color: cuint32;
    label_scale: cdouble;
  end;
  PPinscribeStyle = ^TPinscribeStyle;

  TPinscribeData = record
    name: PAnsiChar;
    value: PAnsiChar;
  end;
  PPinscribeData = ^TPinscribeData;

  TPinscribePlacemark = record
    size: csize_t;
    name: PAnsiChar;
    style: PAnsiChar;
    longitude: cdouble;
    latitude: cdouble;
    has_altitude: cint;
    altitude: cdouble;
    altitude_mode: cint;
    description: PAnsiChar;
    snippet: PAnsiChar;
    when: PAnsiChar;
    data: PPinscribeData;
    data_count: csize_t;
  end;
  PPinscribePlacemark = ^TPinscribePlacemark;

function pinscribe_open(out writer: PPinscribeWriter; path: PAnsiChar;
  options: PPinscribeOptions): cint; cdecl; external PinScribeLibrary;
function pinscribe_document(writer: PPinscribeWriter; name, description: PAnsiChar;
  open: cint): cint; cdecl; external PinScribeLibrary;
function pinscribe_add_style(writer: PPinscribeWriter; style: PPinscribeStyle): cint;
  cdecl; external PinScribeLibrary;
function pinscribe_add_style_map(writer: PPinscribeWriter; id, normal, highlight: PAnsiChar): cint;
  cdecl; external PinScribeLibrary;
function pinscribe_add_raw(writer: PPinscribeWriter; kml: PAnsiChar): cint;
  cdecl; external PinScribeLibrary;
function pinscribe_begin_folder(writer: PPinscribeWriter; name: PAnsiChar): cint;
  cdecl; external PinScribeLibrary;
function pinscribe_end_folder(writer: PPinscribeWriter): cint; cdecl; external PinScribeLibrary;
function pinscribe_add_placemark(writer: PPinscribeWriter; placemark: PPinscribePlacemark): cint;
  cdecl; external PinScribeLibrary;
function pinscribe_add_placemarks(writer: PPinscribeWriter; placemarks: PPinscribePlacemark;
  count: csize_t; written: pcsize_t): cint; cdecl; external PinScribeLibrary;
function pinscribe_close(writer: PPinscribeWriter): cint; cdecl; external PinScribeLibrary;
function pinscribe_discard(writer: PPinscribeWriter): cint; cdecl; external PinScribeLibrary;
function pinscribe_errcode(writer: PPinscribeWriter): cint; cdecl; external PinScribeLibrary;
function pinscribe_errmsg(writer: PPinscribeWriter): PAnsiChar; cdecl; external PinScribeLibrary;
function pinscribe_strerror(code: cint): PAnsiChar; cdecl; external PinScribeLibrary;
function pinscribe_version: PAnsiChar; cdecl; external PinScribeLibrary;

{$ifdef windows}
{ The eight operations, imported by ordinal as the DLL exports them. A failure is a C++
  exception, which a Pascal host cannot catch: it ends the process. The C API above
  returns codes instead. }
type
  COLORREF = cuint32;  { red in bits 0-7, green 8-15, blue 16-23 }

function MakeKMLFileEnd: Boolean; cdecl; external PinScribeLibrary index 1;
function MakeKMLDataEnd: Boolean; cdecl; external PinScribeLibrary index 2;
procedure MakeKMLPoint(placemarkName, styleId: PAnsiChar; longitude, latitude: cdouble);
  cdecl; external PinScribeLibrary index 3;
function MakeKMLDataBegin(folderName: PAnsiChar): Boolean; cdecl; external PinScribeLibrary index 4;
function MakeKMLStyles(stylesText: PAnsiChar): Boolean; cdecl; external PinScribeLibrary index 5;
function MakeKMLStyle(styleNumber: cint32; colour: COLORREF): Boolean;
  cdecl; external PinScribeLibrary index 6;
function MakeKMLHeader(documentName, description: PAnsiChar): Boolean;
  cdecl; external PinScribeLibrary index 7;
function MakeKMLFileBegin(fileName: PAnsiChar): Boolean; cdecl; external PinScribeLibrary index 8;
{$endif}

implementation

end.
