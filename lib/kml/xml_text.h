// Texts of the writers: checked for UTF-8 and for the characters XML 1.0 allows, and
// escaped, in one pass over the bytes.
#ifndef PINSCRIBE_KML_XML_TEXT_H
#define PINSCRIBE_KML_XML_TEXT_H

#include <cstddef>
#include <cstdint>

#include "kml/block.h"

namespace pinscribe::rt {

// Where a text goes, which decides what must be escaped.
enum class XmlContext {
  kContent,    // element content: & < > and CR
  kAttribute,  // a double-quoted attribute: also " and, so that readers keep them, TAB LF
  kCdata,      // inside CDATA: nothing escaped; "]]>" split over two sections, CR between
  kRaw,        // written as it is
};

// 0, E_INVALID_UTF8 or E_FORBIDDEN_CHARACTER (the latter only where XML would refuse it);
// offset, when given, gets where the fault returned starts.
int32_t CheckUtf8(const char* text, size_t size, bool xml_characters, size_t* offset = nullptr);

// Appends text as context wants it; on a code, what was appended is to be dropped.
int32_t AppendXml(Block& out, const char* text, size_t size, XmlContext context);
// The same for a NUL-terminated text.
int32_t AppendXml(Block& out, const char* text, XmlContext context);

// True for an XML name without ':', as an xs:ID must be: a name-start character first,
// then name characters, by the rules of XML 1.0 (fifth edition).
bool IsIdentifier(const char* text);
// Its size in bytes when it is one, else 0; read once, the ASCII ones without strlen.
size_t IdentifierSize(const char* text);

// True for YYYY, YYYY-MM, YYYY-MM-DD or YYYY-MM-DDThh:mm:ss[.s+][Z|(+|-)hh:mm], with days
// that exist (leap years counted) and offsets up to 14:00.
bool IsIsoTime(const char* text);

}  // namespace pinscribe::rt

#endif
