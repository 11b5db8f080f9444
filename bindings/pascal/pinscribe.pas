{ Free Pascal declarations of the pinscribe_* C API (writer.h), and on Windows of the
  eight MakeKML* operations (pinscribe.h) by ordinal.

  Texts are PAnsiChar to NUL-terminated UTF-8: a literal of a UTF-8 source file without
  $codepage, or PAnsiChar(s) of a UTF8String s. A PAnsiChar returned by the library
  belongs to it: copy it, never free it.

  A status code is 0, an I/O failure above 0, a misuse below 0; pinscribe_strerror
  says which. The PINSCRIBE_E_* constants name them, as errors.inc does.

  PINSCRIBE_CALL is the calling convention, as in the C headers: stdcall on Windows (that
  of the 32-bit DLL; 64-bit Windows has one convention only), cdecl elsewhere. }
unit pinscribe;

{$mode objfpc}{$H+}
{$packrecords c}
{$macro on}
{$ifdef windows}
  {$define PINSCRIBE_CALL:=stdcall}
{$else}
  {$define PINSCRIBE_CALL:=cdecl}
{$endif}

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
  { BEGIN generated from include/pinscribe/errors.inc by bindings/codes.py }
  PINSCRIBE_E_FILE_NOT_FOUND = 2;  { file not found }
  PINSCRIBE_E_INVALID_FILENAME = 3;  { no such folder, or the path is too long }
  PINSCRIBE_E_TOO_MANY_OPEN_FILES = 4;  { too many open files }
  PINSCRIBE_E_ACCESS_DENIED = 5;  { access denied, or the path is a folder }
  PINSCRIBE_E_SIZE_LIMIT = 27;  { the file size limit was reached }
  PINSCRIBE_E_SHARING_VIOLATION = 32;  { another writer holds the file }
  PINSCRIBE_E_FILE_EXISTS = 80;  { the file exists }
  PINSCRIBE_E_READ_BEYOND_END = 100;  { read beyond end of file }
  PINSCRIBE_E_DISK_FULL = 101;  { disk full }
  PINSCRIBE_E_NOT_OPEN = 103;  { the output is not open }
  PINSCRIBE_E_NO_STD_OUTPUT = 105;  { no usable standard output }
  PINSCRIBE_E_INVALID_NUMERIC = 106;  { invalid numeric input }
  PINSCRIBE_E_EARLIER_KEPT = 145;  { the new output is in place, but the earlier one could not be removed: it is left beside it under a temporary name (.~*.tmp) }
  PINSCRIBE_E_PIPE_CLOSING = 232;  { the reader closed the pipe }
  PINSCRIBE_E_DEVICE_ERROR = 1117;  { the device reported an I/O error }
  PINSCRIBE_E_NULL_ARGUMENT = -1;  { a required argument is null }
  PINSCRIBE_E_INVALID_UTF8 = -2;  { text is not valid UTF-8 }
  PINSCRIBE_E_FORBIDDEN_CHARACTER = -3;  { text holds a character that XML 1.0 forbids }
  PINSCRIBE_E_OUT_OF_ORDER = -4;  { call out of order for the document's structure }
  PINSCRIBE_E_NO_MEMORY = -5;  { out of memory }
  PINSCRIBE_E_INVALID_TIME = -6;  { time is not an ISO 8601 date or date-time }
  PINSCRIBE_E_INVALID_NUMBER = -7;  { number is not finite, or out of range }
  PINSCRIBE_E_INVALID_ARGUMENT = -8;  { invalid argument: size, flag, mode or identifier }
  PINSCRIBE_E_TOO_LARGE = -9;  { the KMZ entry would pass 4 GiB }
  PINSCRIBE_E_INTERNAL = -10;  { internal failure }
  PINSCRIBE_E_PATH_NOT_UTF8 = -11;  { the path is not valid UTF-8 (Windows paths are UTF-8) }
  PINSCRIBE_E_NOT_KMZ = -12;  { only a KMZ holds files beside its document: write a KMZ }
  PINSCRIBE_E_DUPLICATE_ENTRY = -13;  { the KMZ has an entry of that name already }
  PINSCRIBE_E_FILE_UNREADABLE = -14;  { the file to pack into the KMZ is missing or cannot be read }
  PINSCRIBE_E_TIME_SPAN_ORDER = -15;  { the time span ends before it begins }
  PINSCRIBE_E_COORDINATE_RANGE = -21;  { latitude outside -90..90 or longitude outside -180..180 }
  PINSCRIBE_E_PYRAMID_NOT_KML = -31;  { a pyramid is a KMZ or a folder of files, not one .kml file }
  PINSCRIBE_E_FOLDER_NOT_PYRAMID = -32;  { the folder holds other files than an earlier pyramid }
  PINSCRIBE_E_CANCELLED = -33;  { stopped by the host }
  PINSCRIBE_E_PYRAMID_NO_PATH = -34;  { a pyramid is many files: it needs a path, not standard output (an empty path) }
  PINSCRIBE_E_ANGLE_SYNTAX = -51;  { not an angle: expected decimal degrees, or degrees, minutes and seconds }
  PINSCRIBE_E_ANGLE_MINUTES = -52;  { minutes or seconds of 60 or more }
  PINSCRIBE_E_ANGLE_OTHER_AXIS = -53;  { a letter of the other axis }
  PINSCRIBE_E_ANGLE_SIGN_AND_LETTER = -54;  { a sign and a hemisphere letter both }
  PINSCRIBE_E_ANGLE_RANGE = -55;  { latitude beyond 90 or longitude beyond 180 degrees }
  PINSCRIBE_E_COORD_TRAILING = -56;  { text after the coordinate }
  PINSCRIBE_E_AMBIGUOUS = -57;  { ambiguous: the text reads more than one way }
  PINSCRIBE_E_COORD_SAME_AXIS = -58;  { two latitudes or two longitudes }
  PINSCRIBE_E_POSITION_SYNTAX = -59;  { not a position: expected a latitude and longitude, ISO 6709, MGRS or WKT POINT }
  PINSCRIBE_E_ISO6709_SYNTAX = -60;  { malformed ISO 6709 text: expected +DD[MM[SS]][.f]+DDD[MM[SS]][.f][+alt][CRS..]/ }
  PINSCRIBE_E_WKT_SYNTAX = -61;  { malformed WKT: expected POINT (lon lat) or POINT Z (lon lat alt) }
  PINSCRIBE_E_MGRS_INVALID = -62;  { not a valid MGRS reference }
  PINSCRIBE_E_GRID_RANGE = -63;  { grid zone, easting or northing out of range }
  PINSCRIBE_E_GRIDS_NOT_BUILT_IN = -64;  { UTM, UPS and MGRS are not built into this library }
  PINSCRIBE_E_UNIT_UNKNOWN = -65;  { unknown unit }
  PINSCRIBE_E_UNIT_CATEGORY = -66;  { units of different categories }
  PINSCRIBE_E_UNIT_NO_VALUE = -67;  { no such value in that unit: below absolute zero, or zero of an inverse unit }
  PINSCRIBE_E_BUFFER_SMALL = -68;  { the buffer is too small for the text }
  PINSCRIBE_E_COORD_EMPTY = -69;  { no coordinate: the text is empty }
  { END generated }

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
  options: PPinscribeOptions): cint; PINSCRIBE_CALL; external PinScribeLibrary;
function pinscribe_document(writer: PPinscribeWriter; name, description: PAnsiChar;
  open: cint): cint; PINSCRIBE_CALL; external PinScribeLibrary;
function pinscribe_add_style(writer: PPinscribeWriter; style: PPinscribeStyle): cint;
  PINSCRIBE_CALL; external PinScribeLibrary;
function pinscribe_add_style_map(writer: PPinscribeWriter; id, normal, highlight: PAnsiChar): cint;
  PINSCRIBE_CALL; external PinScribeLibrary;
function pinscribe_add_raw(writer: PPinscribeWriter; kml: PAnsiChar): cint;
  PINSCRIBE_CALL; external PinScribeLibrary;
function pinscribe_begin_folder(writer: PPinscribeWriter; name: PAnsiChar): cint;
  PINSCRIBE_CALL; external PinScribeLibrary;
function pinscribe_end_folder(writer: PPinscribeWriter): cint; PINSCRIBE_CALL; external PinScribeLibrary;
function pinscribe_add_placemark(writer: PPinscribeWriter; placemark: PPinscribePlacemark): cint;
  PINSCRIBE_CALL; external PinScribeLibrary;
function pinscribe_add_placemarks(writer: PPinscribeWriter; placemarks: PPinscribePlacemark;
  count: csize_t; written: pcsize_t): cint; PINSCRIBE_CALL; external PinScribeLibrary;
function pinscribe_close(writer: PPinscribeWriter): cint; PINSCRIBE_CALL; external PinScribeLibrary;
function pinscribe_discard(writer: PPinscribeWriter): cint; PINSCRIBE_CALL; external PinScribeLibrary;
function pinscribe_errcode(writer: PPinscribeWriter): cint; PINSCRIBE_CALL; external PinScribeLibrary;
function pinscribe_errmsg(writer: PPinscribeWriter): PAnsiChar; PINSCRIBE_CALL; external PinScribeLibrary;
function pinscribe_strerror(code: cint): PAnsiChar; PINSCRIBE_CALL; external PinScribeLibrary;
function pinscribe_version: PAnsiChar; PINSCRIBE_CALL; external PinScribeLibrary;

{$ifdef windows}
{ The eight operations, imported by ordinal as the DLL exports them. A failure is a C++
  exception, which a Pascal host cannot catch: it ends the process. The C API above
  returns codes instead. }
type
  COLORREF = cuint32;  { red in bits 0-7, green 8-15, blue 16-23 }

function MakeKMLFileEnd: Boolean; PINSCRIBE_CALL; external PinScribeLibrary index 1;
function MakeKMLDataEnd: Boolean; PINSCRIBE_CALL; external PinScribeLibrary index 2;
procedure MakeKMLPoint(placemarkName, styleId: PAnsiChar; longitude, latitude: cdouble);
  PINSCRIBE_CALL; external PinScribeLibrary index 3;
function MakeKMLDataBegin(folderName: PAnsiChar): Boolean; PINSCRIBE_CALL; external PinScribeLibrary index 4;
function MakeKMLStyles(stylesText: PAnsiChar): Boolean; PINSCRIBE_CALL; external PinScribeLibrary index 5;
function MakeKMLStyle(styleNumber: cint32; colour: COLORREF): Boolean;
  PINSCRIBE_CALL; external PinScribeLibrary index 6;
function MakeKMLHeader(documentName, description: PAnsiChar): Boolean;
  PINSCRIBE_CALL; external PinScribeLibrary index 7;
function MakeKMLFileBegin(fileName: PAnsiChar): Boolean; PINSCRIBE_CALL; external PinScribeLibrary index 8;
{$endif}

implementation

end.
