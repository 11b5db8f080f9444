Attribute VB_Name = "PinScribe"
' VBA declarations of pinscribe.dll for Excel, Access and the other Office hosts, 32-bit
' and 64-bit, VBA 7 (Office 2010 and later) and VBA 6: both faces of the library.
'
'   The C API (pinscribe_*): status codes, one writer per file; use it for anything new.
'   The eight operations (MakeKML*): a failure there is a C++ exception that ends the
'   host (Excel itself): only for files that cannot fail.
'
' Import this file (VBA editor: File > Import File...), then call PinScribeLoad with the
' folder of pinscribe.dll once before anything else. The C API's texts are UTF-8: pass
' them through Utf8, which keeps the bytes alive in the array it returns.
' Status codes: the PINSCRIBE_E_* constants below; PinScribeText(code) says what one means.
Option Explicit

Public Const PINSCRIBE_OK As Long = 0
' BEGIN generated from include/pinscribe/errors.inc by bindings/codes.py
Public Const PINSCRIBE_E_FILE_NOT_FOUND As Long = 2  ' file not found
Public Const PINSCRIBE_E_INVALID_FILENAME As Long = 3  ' no such folder, or the path is too long
Public Const PINSCRIBE_E_TOO_MANY_OPEN_FILES As Long = 4  ' too many open files
Public Const PINSCRIBE_E_ACCESS_DENIED As Long = 5  ' access denied, or the path is a folder
Public Const PINSCRIBE_E_SIZE_LIMIT As Long = 27  ' the file size limit was reached
Public Const PINSCRIBE_E_SHARING_VIOLATION As Long = 32  ' another writer holds the file
Public Const PINSCRIBE_E_FILE_EXISTS As Long = 80  ' the file exists
Public Const PINSCRIBE_E_READ_BEYOND_END As Long = 100  ' read beyond end of file
Public Const PINSCRIBE_E_DISK_FULL As Long = 101  ' disk full
Public Const PINSCRIBE_E_NOT_OPEN As Long = 103  ' the output is not open
Public Const PINSCRIBE_E_NO_STD_OUTPUT As Long = 105  ' no usable standard output
Public Const PINSCRIBE_E_INVALID_NUMERIC As Long = 106  ' invalid numeric input
Public Const PINSCRIBE_E_EARLIER_KEPT As Long = 145  ' the new output is in place, but the earlier one could not be removed: it is left beside it under a temporary name (.~*.tmp)
Public Const PINSCRIBE_E_PIPE_CLOSING As Long = 232  ' the reader closed the pipe
Public Const PINSCRIBE_E_DEVICE_ERROR As Long = 1117  ' the device reported an I/O error
Public Const PINSCRIBE_E_NULL_ARGUMENT As Long = -1  ' a required argument is null
Public Const PINSCRIBE_E_INVALID_UTF8 As Long = -2  ' text is not valid UTF-8
Public Const PINSCRIBE_E_FORBIDDEN_CHARACTER As Long = -3  ' text holds a character that XML 1.0 forbids
Public Const PINSCRIBE_E_OUT_OF_ORDER As Long = -4  ' call out of order for the document's structure
Public Const PINSCRIBE_E_NO_MEMORY As Long = -5  ' out of memory
Public Const PINSCRIBE_E_INVALID_TIME As Long = -6  ' time is not an ISO 8601 date or date-time
Public Const PINSCRIBE_E_INVALID_NUMBER As Long = -7  ' number is not finite, or out of range
Public Const PINSCRIBE_E_INVALID_ARGUMENT As Long = -8  ' invalid argument: size, flag, mode or identifier
Public Const PINSCRIBE_E_TOO_LARGE As Long = -9  ' the KMZ entry would pass 4 GiB
Public Const PINSCRIBE_E_INTERNAL As Long = -10  ' internal failure
Public Const PINSCRIBE_E_PATH_NOT_UTF8 As Long = -11  ' the path is not valid UTF-8 (Windows paths are UTF-8)
Public Const PINSCRIBE_E_NOT_KMZ As Long = -12  ' only a KMZ holds files beside its document: write a KMZ
Public Const PINSCRIBE_E_DUPLICATE_ENTRY As Long = -13  ' the KMZ has an entry of that name already
Public Const PINSCRIBE_E_FILE_UNREADABLE As Long = -14  ' the file to pack into the KMZ is missing or cannot be read
Public Const PINSCRIBE_E_TIME_SPAN_ORDER As Long = -15  ' the time span ends before it begins
Public Const PINSCRIBE_E_COORDINATE_RANGE As Long = -21  ' latitude outside -90..90 or longitude outside -180..180
Public Const PINSCRIBE_E_PYRAMID_NOT_KML As Long = -31  ' a pyramid is a KMZ or a folder of files, not one .kml file
Public Const PINSCRIBE_E_FOLDER_NOT_PYRAMID As Long = -32  ' the folder holds other files than an earlier pyramid
Public Const PINSCRIBE_E_CANCELLED As Long = -33  ' stopped by the host
Public Const PINSCRIBE_E_PYRAMID_NO_PATH As Long = -34  ' a pyramid is many files: it needs a path, not standard output (an empty path)
Public Const PINSCRIBE_E_ANGLE_SYNTAX As Long = -51  ' not an angle: expected decimal degrees, or degrees, minutes and seconds
Public Const PINSCRIBE_E_ANGLE_MINUTES As Long = -52  ' minutes or seconds of 60 or more
Public Const PINSCRIBE_E_ANGLE_OTHER_AXIS As Long = -53  ' a letter of the other axis
Public Const PINSCRIBE_E_ANGLE_SIGN_AND_LETTER As Long = -54  ' a sign and a hemisphere letter both
Public Const PINSCRIBE_E_ANGLE_RANGE As Long = -55  ' latitude beyond 90 or longitude beyond 180 degrees
Public Const PINSCRIBE_E_COORD_TRAILING As Long = -56  ' text after the coordinate
Public Const PINSCRIBE_E_AMBIGUOUS As Long = -57  ' ambiguous: the text reads more than one way
Public Const PINSCRIBE_E_COORD_SAME_AXIS As Long = -58  ' two latitudes or two longitudes
Public Const PINSCRIBE_E_POSITION_SYNTAX As Long = -59  ' not a position: expected a latitude and longitude, ISO 6709, MGRS or WKT POINT
Public Const PINSCRIBE_E_ISO6709_SYNTAX As Long = -60  ' malformed ISO 6709 text: expected +DD[MM[SS]][.f]+DDD[MM[SS]][.f][+alt][CRS..]/
Public Const PINSCRIBE_E_WKT_SYNTAX As Long = -61  ' malformed WKT: expected POINT (lon lat) or POINT Z (lon lat alt)
Public Const PINSCRIBE_E_MGRS_INVALID As Long = -62  ' not a valid MGRS reference
Public Const PINSCRIBE_E_GRID_RANGE As Long = -63  ' grid zone, easting or northing out of range
Public Const PINSCRIBE_E_GRIDS_NOT_BUILT_IN As Long = -64  ' UTM, UPS and MGRS are not built into this library
Public Const PINSCRIBE_E_UNIT_UNKNOWN As Long = -65  ' unknown unit
Public Const PINSCRIBE_E_UNIT_CATEGORY As Long = -66  ' units of different categories
Public Const PINSCRIBE_E_UNIT_NO_VALUE As Long = -67  ' no such value in that unit: below absolute zero, or zero of an inverse unit
Public Const PINSCRIBE_E_BUFFER_SMALL As Long = -68  ' the buffer is too small for the text
Public Const PINSCRIBE_E_COORD_EMPTY As Long = -69  ' no coordinate: the text is empty
' END generated

' pinscribe_options.flags
Public Const PINSCRIBE_KMZ As Long = &H1
Public Const PINSCRIBE_IN_PLACE As Long = &H2
Public Const PINSCRIBE_RAW_MARKUP As Long = &H4

' pinscribe_placemark.altitude_mode
Public Const PINSCRIBE_CLAMP_TO_GROUND As Long = 0
Public Const PINSCRIBE_RELATIVE_TO_GROUND As Long = 1
Public Const PINSCRIBE_ABSOLUTE As Long = 2

Private Const CP_UTF8 As Long = 65001
Private Const LOAD_WITH_ALTERED_SEARCH_PATH As Long = 8

#If VBA7 Then

' The C structs field for field. A text is a pointer to NUL-terminated UTF-8 (VarPtr of
' the first byte of Utf8's array); 0 leaves the element out. The Pad fields stand where a
' 32-bit C compiler puts 4 bytes before a Double, so that the layout is that of writer.h.
Public Type PinScribeStyle
    Size As LongPtr
    Id As LongPtr
    IconColor As Long          ' &HAABBGGRR; 0: none
#If Not Win64 Then
    Pad1 As Long
#End If
    IconScale As Double        ' 0: none
    IconHref As LongPtr        ' 0: the icon of MakeKMLStyle
    LabelColor As Long         ' &HAABBGGRR; 0: none
    LabelScale As Double       ' 0 without HasLabelScale: none
    HasLabelScale As Long      ' non-zero: LabelScale is written, 0 too (0 hides labels)
#If Not Win64 Then
    Pad2 As Long
#End If
    LineWidth As Double        ' a path's width in pixels; 0: none
    LineColor As Long          ' a path's colour, &HAABBGGRR; 0: none
End Type

Public Type PinScribePlacemark
    Size As LongPtr
    Name As LongPtr
    Style As LongPtr           ' a style id, written "#id"
#If Not Win64 Then
    Pad1 As Long
#End If
    Longitude As Double
    Latitude As Double
    HasAltitude As Long        ' non-zero: Altitude is the third coordinate
#If Not Win64 Then
    Pad2 As Long
#End If
    Altitude As Double         ' metres
    AltitudeMode As Long       ' PINSCRIBE_CLAMP_TO_GROUND ...
    Description As LongPtr
    Snippet As LongPtr
    When As LongPtr            ' YYYY, YYYY-MM, YYYY-MM-DD or an xsd:dateTime
    Data As LongPtr
    DataCount As LongPtr
    Id As LongPtr              ' the Placemark's id attribute: an XML ID, unique; 0: none
    DataDisplayNames As LongPtr ' 0, or DataCount text pointers (0: none): each Data's displayName
    Schema As LongPtr          ' 0: data as Data; else a schema's id, data as its SimpleData
    TimeBegin As LongPtr       ' TimeSpan begin, in the forms of When; 0: none
    TimeEnd As LongPtr         ' TimeSpan end; 0: none
    IconHref As LongPtr        ' the placemark's own icon; 0: none
    Heading As Double          ' the icon's heading, degrees; 0: upright
    IconScale As Double        ' of the placemark's own icon; 0: none
    Extrude As Long            ' non-zero: a line down to the ground
    IconColor As Long          ' &HAABBGGRR of the placemark's own icon; 0: none
End Type

' The C API (writer.h). A writer is a LongPtr; options may be 0 for the defaults.
Public Declare PtrSafe Function pinscribe_open Lib "pinscribe.dll" (ByRef writer As LongPtr, ByVal path As LongPtr, ByVal options As LongPtr) As Long
Public Declare PtrSafe Function pinscribe_document Lib "pinscribe.dll" (ByVal writer As LongPtr, ByVal name As LongPtr, ByVal description As LongPtr, ByVal open_ As Long) As Long
Public Declare PtrSafe Function pinscribe_add_style Lib "pinscribe.dll" (ByVal writer As LongPtr, ByRef style As PinScribeStyle) As Long
Public Declare PtrSafe Function pinscribe_add_style_map Lib "pinscribe.dll" (ByVal writer As LongPtr, ByVal id As LongPtr, ByVal normal As LongPtr, ByVal highlight As LongPtr) As Long
Public Declare PtrSafe Function pinscribe_add_raw Lib "pinscribe.dll" (ByVal writer As LongPtr, ByVal kml As LongPtr) As Long
Public Declare PtrSafe Function pinscribe_begin_folder Lib "pinscribe.dll" (ByVal writer As LongPtr, ByVal name As LongPtr) As Long
Public Declare PtrSafe Function pinscribe_end_folder Lib "pinscribe.dll" (ByVal writer As LongPtr) As Long
Public Declare PtrSafe Function pinscribe_add_placemark Lib "pinscribe.dll" (ByVal writer As LongPtr, ByRef placemark As PinScribePlacemark) As Long
Public Declare PtrSafe Function pinscribe_add_placemarks Lib "pinscribe.dll" (ByVal writer As LongPtr, ByRef placemarks As PinScribePlacemark, ByVal count As LongPtr, ByRef written As LongPtr) As Long
Public Declare PtrSafe Function pinscribe_close Lib "pinscribe.dll" (ByVal writer As LongPtr) As Long
Public Declare PtrSafe Function pinscribe_discard Lib "pinscribe.dll" (ByVal writer As LongPtr) As Long
Public Declare PtrSafe Function pinscribe_errcode Lib "pinscribe.dll" (ByVal writer As LongPtr) As Long
Public Declare PtrSafe Function pinscribe_errmsg Lib "pinscribe.dll" (ByVal writer As LongPtr) As LongPtr
Public Declare PtrSafe Function pinscribe_strerror Lib "pinscribe.dll" (ByVal code As Long) As LongPtr
Public Declare PtrSafe Function pinscribe_version Lib "pinscribe.dll" () As LongPtr

' The eight operations (pinscribe.h). Texts are written as their bytes are: pass Utf8's.
' The result is one byte, 1 (true) whenever the call returns.
Public Declare PtrSafe Function MakeKMLFileBegin Lib "pinscribe.dll" (ByVal fileName As LongPtr) As Byte
Public Declare PtrSafe Function MakeKMLHeader Lib "pinscribe.dll" (ByVal documentName As LongPtr, ByVal description As LongPtr) As Byte
Public Declare PtrSafe Function MakeKMLStyle Lib "pinscribe.dll" (ByVal styleNumber As Long, ByVal colour As Long) As Byte
Public Declare PtrSafe Function MakeKMLStyles Lib "pinscribe.dll" (ByVal stylesText As LongPtr) As Byte
Public Declare PtrSafe Function MakeKMLDataBegin Lib "pinscribe.dll" (ByVal folderName As LongPtr) As Byte
Public Declare PtrSafe Sub MakeKMLPoint Lib "pinscribe.dll" (ByVal placemarkName As LongPtr, ByVal styleId As LongPtr, ByVal longitude As Double, ByVal latitude As Double)
Public Declare PtrSafe Function MakeKMLDataEnd Lib "pinscribe.dll" () As Byte
Public Declare PtrSafe Function MakeKMLFileEnd Lib "pinscribe.dll" () As Byte

Private Declare PtrSafe Function LoadLibraryExW Lib "kernel32" (ByVal fileName As LongPtr, ByVal file As LongPtr, ByVal flags As Long) As LongPtr
Private Declare PtrSafe Function WideCharToMultiByte Lib "kernel32" (ByVal codePage As Long, ByVal flags As Long, ByVal wide As LongPtr, ByVal wideCount As Long, ByVal bytes As LongPtr, ByVal byteCount As Long, ByVal defaultChar As LongPtr, ByVal usedDefault As LongPtr) As Long
Private Declare PtrSafe Function MultiByteToWideChar Lib "kernel32" (ByVal codePage As Long, ByVal flags As Long, ByVal bytes As LongPtr, ByVal byteCount As Long, ByVal wide As LongPtr, ByVal wideCount As Long) As Long

#Else

' VBA 6 (Office 2007 and earlier): 32-bit only, pointers are Long.
Public Type PinScribeStyle
    Size As Long
    Id As Long
    IconColor As Long
    Pad1 As Long
    IconScale As Double
    IconHref As Long
    LabelColor As Long
    LabelScale As Double
    HasLabelScale As Long
    Pad2 As Long
    LineWidth As Double
    LineColor As Long
End Type

Public Type PinScribePlacemark
    Size As Long
    Name As Long
    Style As Long
    Pad1 As Long
    Longitude As Double
    Latitude As Double
    HasAltitude As Long
    Pad2 As Long
    Altitude As Double
    AltitudeMode As Long
    Description As Long
    Snippet As Long
    When As Long
    Data As Long
    DataCount As Long
    Id As Long
    DataDisplayNames As Long
    Schema As Long
    TimeBegin As Long
    TimeEnd As Long
    IconHref As Long
    Heading As Double
    IconScale As Double
    Extrude As Long
    IconColor As Long
End Type

Public Declare Function pinscribe_open Lib "pinscribe.dll" (ByRef writer As Long, ByVal path As Long, ByVal options As Long) As Long
Public Declare Function pinscribe_document Lib "pinscribe.dll" (ByVal writer As Long, ByVal name As Long, ByVal description As Long, ByVal open_ As Long) As Long
Public Declare Function pinscribe_add_style Lib "pinscribe.dll" (ByVal writer As Long, ByRef style As PinScribeStyle) As Long
Public Declare Function pinscribe_add_style_map Lib "pinscribe.dll" (ByVal writer As Long, ByVal id As Long, ByVal normal As Long, ByVal highlight As Long) As Long
Public Declare Function pinscribe_add_raw Lib "pinscribe.dll" (ByVal writer As Long, ByVal kml As Long) As Long
Public Declare Function pinscribe_begin_folder Lib "pinscribe.dll" (ByVal writer As Long, ByVal name As Long) As Long
Public Declare Function pinscribe_end_folder Lib "pinscribe.dll" (ByVal writer As Long) As Long
Public Declare Function pinscribe_add_placemark Lib "pinscribe.dll" (ByVal writer As Long, ByRef placemark As PinScribePlacemark) As Long
Public Declare Function pinscribe_add_placemarks Lib "pinscribe.dll" (ByVal writer As Long, ByRef placemarks As PinScribePlacemark, ByVal count As Long, ByRef written As Long) As Long
Public Declare Function pinscribe_close Lib "pinscribe.dll" (ByVal writer As Long) As Long
Public Declare Function pinscribe_discard Lib "pinscribe.dll" (ByVal writer As Long) As Long
Public Declare Function pinscribe_errcode Lib "pinscribe.dll" (ByVal writer As Long) As Long
Public Declare Function pinscribe_errmsg Lib "pinscribe.dll" (ByVal writer As Long) As Long
Public Declare Function pinscribe_strerror Lib "pinscribe.dll" (ByVal code As Long) As Long
Public Declare Function pinscribe_version Lib "pinscribe.dll" () As Long

Public Declare Function MakeKMLFileBegin Lib "pinscribe.dll" (ByVal fileName As Long) As Byte
Public Declare Function MakeKMLHeader Lib "pinscribe.dll" (ByVal documentName As Long, ByVal description As Long) As Byte
Public Declare Function MakeKMLStyle Lib "pinscribe.dll" (ByVal styleNumber As Long, ByVal colour As Long) As Byte
Public Declare Function MakeKMLStyles Lib "pinscribe.dll" (ByVal stylesText As Long) As Byte
Public Declare Function MakeKMLDataBegin Lib "pinscribe.dll" (ByVal folderName As Long) As Byte
Public Declare Sub MakeKMLPoint Lib "pinscribe.dll" (ByVal placemarkName As Long, ByVal styleId As Long, ByVal longitude As Double, ByVal latitude As Double)
Public Declare Function MakeKMLDataEnd Lib "pinscribe.dll" () As Byte
Public Declare Function MakeKMLFileEnd Lib "pinscribe.dll" () As Byte

Private Declare Function LoadLibraryExW Lib "kernel32" (ByVal fileName As Long, ByVal file As Long, ByVal flags As Long) As Long
Private Declare Function WideCharToMultiByte Lib "kernel32" (ByVal codePage As Long, ByVal flags As Long, ByVal wide As Long, ByVal wideCount As Long, ByVal bytes As Long, ByVal byteCount As Long, ByVal defaultChar As Long, ByVal usedDefault As Long) As Long
Private Declare Function MultiByteToWideChar Lib "kernel32" (ByVal codePage As Long, ByVal flags As Long, ByVal bytes As Long, ByVal byteCount As Long, ByVal wide As Long, ByVal wideCount As Long) As Long

#End If

' Loads folder\pinscribe.dll, with the DLLs beside it that the 32-bit one needs, so that
' every Declare above finds it. False when it cannot be loaded.
Public Function PinScribeLoad(ByVal folder As String) As Boolean
    If Right$(folder, 1) <> "\" Then folder = folder & "\"
    Dim path As String
    path = folder & "pinscribe.dll"
    PinScribeLoad = LoadLibraryExW(StrPtr(path), 0, LOAD_WITH_ALTERED_SEARCH_PATH) <> 0
End Function

' text as NUL-terminated UTF-8, for the C API: pass VarPtr(bytes(0)) and keep the array
' until the call returns.
Public Function Utf8(ByVal text As String) As Byte()
    Dim bytes() As Byte
    Dim size As Long
    size = WideCharToMultiByte(CP_UTF8, 0, StrPtr(text), Len(text), 0, 0, 0, 0)
    ReDim bytes(0 To size)    ' one more: the NUL
    If size > 0 Then
        WideCharToMultiByte CP_UTF8, 0, StrPtr(text), Len(text), VarPtr(bytes(0)), size, 0, 0
    End If
    Utf8 = bytes
End Function

' The UTF-8 text the library returned (pinscribe_strerror, _errmsg, _version) as a String.
#If VBA7 Then
Public Function FromUtf8(ByVal text As LongPtr) As String
#Else
Public Function FromUtf8(ByVal text As Long) As String
#End If
    If text = 0 Then Exit Function
    Dim size As Long
    size = MultiByteToWideChar(CP_UTF8, 0, text, -1, 0, 0)
    If size <= 1 Then Exit Function
    FromUtf8 = String$(size - 1, vbNullChar)
    MultiByteToWideChar CP_UTF8, 0, text, -1, StrPtr(FromUtf8), size - 1
End Function

' What a status code means, as pinscribe_strerror says it.
Public Function PinScribeText(ByVal code As Long) As String
    PinScribeText = FromUtf8(pinscribe_strerror(code))
End Function
