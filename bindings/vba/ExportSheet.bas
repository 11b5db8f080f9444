Attribute VB_Name = "ExportSheet"
' An example macro: the active sheet's rows as placemarks of a KML file beside the
' workbook. Row 1 holds the headers name, lon and lat (in any columns, any case); every
' row below it with a longitude and a latitude becomes a placemark. Needs the module
' PinScribe (PinScribe.bas) and pinscribe.dll, here in the workbook's folder.
Option Explicit

Public Sub ExportSheetToKml()
    If Not PinScribeLoad(ThisWorkbook.Path) Then
        MsgBox "pinscribe.dll cannot be loaded from " & ThisWorkbook.Path, vbExclamation
        Exit Sub
    End If

    Dim sheet As Worksheet
    Set sheet = ActiveSheet
    Dim nameColumn As Long, lonColumn As Long, latColumn As Long, c As Long
    For c = 1 To sheet.Cells(1, sheet.Columns.Count).End(xlToLeft).Column
        Select Case LCase$(Trim$(CStr(sheet.Cells(1, c).Value)))
            Case "name": nameColumn = c
            Case "lon", "longitude": lonColumn = c
            Case "lat", "latitude": latColumn = c
        End Select
    Next c
    If lonColumn = 0 Or latColumn = 0 Then
        MsgBox "Row 1 needs the headers lon and lat.", vbExclamation
        Exit Sub
    End If

    Dim target As String
    target = ThisWorkbook.Path & "\" & sheet.Name & ".kml"
#If VBA7 Then
    Dim writer As LongPtr
#Else
    Dim writer As Long
#End If
    Dim path() As Byte, title() As Byte, styleId() As Byte
    path = Utf8(target)
    title = Utf8(sheet.Name)
    styleId = Utf8("row")
    Dim code As Long
    code = pinscribe_open(writer, VarPtr(path(0)), 0)
    If code = PINSCRIBE_OK Then code = pinscribe_document(writer, VarPtr(title(0)), 0, 1)

    Dim style As PinScribeStyle
    style.Size = LenB(style)
    style.Id = VarPtr(styleId(0))
    style.IconColor = &HFF0000FF    ' opaque red, as KML writes colours: &HAABBGGRR
    If code = PINSCRIBE_OK Then code = pinscribe_add_style(writer, style)

    Dim row As Long, placemark As PinScribePlacemark, label() As Byte, skipped As Long
    For row = 2 To sheet.Cells(sheet.Rows.Count, lonColumn).End(xlUp).Row
        If code <> PINSCRIBE_OK Then Exit For
        If IsNumeric(sheet.Cells(row, lonColumn).Value) And IsNumeric(sheet.Cells(row, latColumn).Value) _
           And Not IsEmpty(sheet.Cells(row, lonColumn).Value) Then
            label = Utf8("")
            If nameColumn > 0 Then label = Utf8(CStr(sheet.Cells(row, nameColumn).Value))
            placemark.Size = LenB(placemark)
            placemark.Name = VarPtr(label(0))
            placemark.Style = VarPtr(styleId(0))
            placemark.Longitude = CDbl(sheet.Cells(row, lonColumn).Value)
            placemark.Latitude = CDbl(sheet.Cells(row, latColumn).Value)
            code = pinscribe_add_placemark(writer, placemark)
            ' A misuse (a code below 0: a text XML cannot hold, a number out of range)
            ' refuses that row only; the document carries on without it.
            If code < 0 Then skipped = skipped + 1: code = PINSCRIBE_OK
        End If
    Next row

    If code = PINSCRIBE_OK Then
        code = pinscribe_close(writer)
    Else
        pinscribe_discard writer
    End If
    If code = PINSCRIBE_OK Then
        MsgBox "Wrote " & target & IIf(skipped > 0, " (" & skipped & " rows refused)", ""), vbInformation
    ElseIf code = PINSCRIBE_E_SHARING_VIOLATION Or code = PINSCRIBE_E_ACCESS_DENIED Then
        MsgBox target & " is open elsewhere or read-only: " & PinScribeText(code), vbExclamation
    Else
        MsgBox "Could not write " & target & ": error " & code & ", " & PinScribeText(code), vbExclamation
    End If
End Sub
