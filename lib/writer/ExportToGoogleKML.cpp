// The eight operations, the stored path and the output channel.
//
// The blocks below are a fixed format that hosts and their readers compare byte for byte:
// the odd indents (tab and space mixed), the bare CRs inside blocks and CR LF after them
// are the format itself. Do not tidy them.
#include "writer/ExportToGoogleKML.h"

#include <cstring>

#include "kml/block.h"
#include "kml/format.h"
#include "kml/kml.h"
#include "pinscribe/pinscribe.h"
#include "platform/file_api.h"
#include "writer/pending.h"

namespace pinscribe::writer {
namespace {

std::string g_stored_path;
rt::TextChannel g_channel(&platform::SystemFileApi());

// Every writing operation ends the same way: block, line end, then any failure; a block
// takes its line end along in one step. The pending code is per thread, and reading it
// from a shared library costs a call: it is looked at only when the channel failed.
void Emit(rt::Block& block) {
  if (g_channel.WriteLine(block)) rt::RaisePending();
}

// A host's text or a constant, as it stands: no copy into a block first.
void Emit(const char* data, size_t size) {
  const bool failed = g_channel.Write(data, size);
  if (g_channel.WriteLineEnd() || failed) rt::RaisePending();
}

// Copies into room that was checked beforehand; each returns the end.
template <size_t N>
char* Put(char* at, const char (&text)[N]) {
  std::memcpy(at, text, N - 1);
  return at + N - 1;
}
char* Put(char* at, const char* data, size_t size) {
  if (size != 0) std::memcpy(at, data, size);  // data may be null when size is 0
  return at + size;
}

}  // namespace

rt::TextChannel& Channel() { return g_channel; }
const std::string& StoredPath() { return g_stored_path; }

}  // namespace pinscribe::writer

using namespace pinscribe;
using writer::g_channel;

extern "C" bool PINSCRIBE_CALL MakeKMLFileBegin(const char* fileName) {
  // A host that forgot MakeKMLFileEnd would lose the earlier file's tail and leak it.
  if ((g_channel.is_open() && g_channel.owns_handle()) || g_channel.held() > 0) {
    g_channel.Close();
    rt::RaisePending();
  }
  writer::g_stored_path.assign(fileName == nullptr ? "" : fileName);
  g_channel.Open(writer::g_stored_path.c_str());
  rt::RaisePending();
  return true;
}

extern "C" bool PINSCRIBE_CALL MakeKMLHeader(const char* documentName, const char* description) {
  rt::Block b;
  b.Literal("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r<kml xmlns=\"");
  b.Literal("http://earth.google.com/kml/2.2");
  b.Literal("\">\r<Document>\r    <name>");
  b.Text(documentName);
  b.Literal("</name>\r    <description>");
  b.Text(description);
  b.Literal("</description>\r    <open>1</open>\r");
  writer::Emit(b);
  return true;
}

extern "C" bool PINSCRIBE_CALL MakeKMLStyle(int32_t styleNumber, COLORREF colour) {
  char number[rt::kInt32Max];
  const size_t n = static_cast<size_t>(rt::FormatInt32(styleNumber, number) - number);
  char kml_colour[rt::kHex8Size];
  rt::FormatHex8(0xFF000000u | (colour & 0x00FFFFFFu), kml_colour);

  rt::Block b;
  b.Literal(" \t<Style id=\"L");
  b.Bytes(number, n);
  b.Literal("\">\r\n\t\t<IconStyle>\r\n\t\t\t<color>");
  b.Bytes(kml_colour, sizeof kml_colour);
  b.Literal("</color>\r\n\t\t\t<scale>0.5</scale>\r\n\t\t\t<Icon>\r\n\t\t\t\t<href>");
  b.Literal(rt::kDefaultIconUrl);
  b.Literal("</href>\r\n\t\t\t</Icon>\r\n\t\t</IconStyle>\r\n\t</Style>\r\n");
  b.Literal("\t<StyleMap id=\"smL");
  b.Bytes(number, n);
  b.Literal("\">\r\n\t\t<Pair>\r\n\t\t\t<key>normal</key>\r\n\t\t\t<styleUrl>#L");
  b.Bytes(number, n);
  b.Literal("</styleUrl>\r\n\t\t</Pair>\r\n\t\t<Pair>\r\n\t\t\t<key>highlight</key>\r\n"
            "\t\t\t<styleUrl>#L");
  b.Bytes(number, n);
  b.Literal("</styleUrl>\r\n\t\t</Pair>\r\n\t</StyleMap>\r\n");
  writer::Emit(b);
  return true;
}

extern "C" bool PINSCRIBE_CALL MakeKMLStyles(const char* stylesText) {
  writer::Emit(stylesText == nullptr ? "" : stylesText,
               stylesText == nullptr ? 0 : platform::TextLength(stylesText));
  return true;
}

extern "C" bool PINSCRIBE_CALL MakeKMLDataBegin(const char* folderName) {
  rt::Block b;
  b.Literal("  <Folder>\r\n\t\t<name>");
  b.Text(folderName);
  b.Literal("</name>\r\n\t\t<open>0</open>");
  writer::Emit(b);
  return true;
}

extern "C" void PINSCRIBE_CALL MakeKMLPoint(const char* placemarkName, const char* styleId, double longitude,
                             double latitude) {
  // The one call a host makes per placemark, between writes that leave the caches and
  // predictors cold: the room is taken once, in the channel itself, and filled through a
  // pointer, without a check or a call per piece.
  static constexpr char kOpen[] = "<Placemark>\r  <name>";
  static constexpr char kStyle[] = "</name>\r\t <styleUrl>#";
  static constexpr char kPoint[] = "</styleUrl>\r  <Point>\r    <coordinates>";
  static constexpr char kClose[] = ",0</coordinates>\r  </Point>\r</Placemark>";
  const size_t name_size = placemarkName == nullptr ? 0 : std::strlen(placemarkName);
  const size_t style_size = styleId == nullptr ? 0 : std::strlen(styleId);
  rt::Block b(g_channel.line_room(), g_channel.line_room_size());  // not copied again
  char* p = b.Room(sizeof kOpen + sizeof kStyle + sizeof kPoint + sizeof kClose + name_size +
                   style_size + 2 * rt::kCoordinateMax + 1);
  p = writer::Put(p, kOpen);
  p = writer::Put(p, placemarkName, name_size);
  p = writer::Put(p, kStyle);
  p = writer::Put(p, styleId, style_size);
  p = writer::Put(p, kPoint);
  p = rt::FormatCoordinates(longitude, latitude, p);
  p = writer::Put(p, kClose);
  b.Claim(p);
  // As Emit does, with the inline WriteLine expanded here (see there why).
  if (g_channel.WriteLine(b)) rt::RaisePending();
}

extern "C" bool PINSCRIBE_CALL MakeKMLDataEnd(void) {
  static constexpr char kBlock[] = "  \t</Folder>\r</Document>\r</kml>\r";
  writer::Emit(kBlock, sizeof kBlock - 1);
  return true;
}

extern "C" bool PINSCRIBE_CALL MakeKMLFileEnd(void) {
  g_channel.Close();
  rt::RaisePending();
  return true;
}
