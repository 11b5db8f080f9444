/*
 * Converts text to UTF-8 one character at a time, by way of UTF-16. iconv_open turns an encoding's
 * name into a descriptor for UTF-8, UTF-16 or a numbered code page. iconv then cuts one character
 * off the input by that kind's rule, decodes it to one or two UTF-16 units and writes those out as
 * UTF-8. The descriptor remembers the byte order it has settled on, so it belongs to one input,
 * fed in order from its start.
 */
#include "iconv.h"

#include <windows.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

struct pinscribe_iconv {
  enum class Kind { kUtf8, kUtf16, kCodePage } kind;
  UINT code_page = 0;
  bool big_endian = true;
  bool endian_known = false;  // UTF-16 with no order named: the first mark tells
  bool double_byte = false;
};

namespace {

// Capitals without '-' or '_', so that "iso-8859-1" and "ISO_8859_1" both compare equal to
// "ISO88591".
std::string canonical(const char* name) {
  std::string result;
  for (const char* p = name; *p; ++p)
    if (*p != '-' && *p != '_') result += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return result;
}

// The whole rest of the name must be a number from 1 to 65535; otherwise `number` is left alone,
// so iconv_open can try one prefix after another.
bool number_after(const std::string& name, const char* prefix, UINT& number) {
  const size_t length = std::strlen(prefix);
  if (name.compare(0, length, prefix) != 0 || name.size() == length) return false;
  char* end = nullptr;
  const unsigned long value = std::strtoul(name.c_str() + length, &end, 10);
  if (*end != '\0' || value == 0 || value > 65535) return false;
  number = static_cast<UINT>(value);
  return true;
}

// The UTF-16 units of one character from `in`; 0 when it is incomplete, -1 when invalid.
int utf16_character(const pinscribe_iconv& cd, const unsigned char* in, size_t left, wchar_t* units) {
  auto unit = [&](size_t at) {
    return static_cast<wchar_t>(cd.big_endian ? (in[at] << 8) | in[at + 1] : in[at] | (in[at + 1] << 8));
  };
  if (left < 2) return 0;
  units[0] = unit(0);
  if (units[0] < 0xD800 || units[0] > 0xDFFF) return 2;
  if (units[0] > 0xDBFF) return -1;
  if (left < 4) return 0;
  // A high surrogate needs a low one after it: D83D DE00 gives 4 bytes and two units, while D83D
  // 0041 is invalid.
  units[1] = unit(2);
  return units[1] >= 0xDC00 && units[1] <= 0xDFFF ? 4 : -1;
}

// C0, C1 and F5 up can't begin valid UTF-8, nor can a continuation byte; the bytes after the lead
// are left to MultiByteToWideChar.
int utf8_length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
       : lead >= 0xF0 && lead <= 0xF4 ? 4 : -1;
}

}  // namespace

iconv_t iconv_open(const char* to, const char* from) {
  const std::string target = canonical(to), source = canonical(from);
  pinscribe_iconv cd{};
  UINT number = 0;
  if (target != "UTF8") {
    errno = EINVAL;
    return reinterpret_cast<iconv_t>(-1);
  }
  if (source == "UTF8") {
    cd.kind = pinscribe_iconv::Kind::kUtf8;
  } else if (source == "UTF16" || source == "UTF16BE" || source == "UTF16LE") {
    cd.kind = pinscribe_iconv::Kind::kUtf16;
    cd.big_endian = source != "UTF16LE";
    cd.endian_known = source != "UTF16";
  } else {
    cd.kind = pinscribe_iconv::Kind::kCodePage;
    if (source == "LATIN1" || source == "L1" || source == "ISO88591") {
      number = 28591;
    } else if (source == "ASCII" || source == "USASCII") {
      number = 20127;
    } else if (number_after(source, "ISO8859", number)) {
      // ISO-8859-N is code page 28590 + N: "ISO88592" gives 2, then 28592.
      number += 28590;
    } else if (!number_after(source, "CP", number) && !number_after(source, "WINDOWS", number) &&
               !number_after(source, "IBM", number)) {
      errno = EINVAL;
      return reinterpret_cast<iconv_t>(-1);
    }
    CPINFO info;
    // Only code pages of one or two bytes a character can be cut into characters here.
    if (!GetCPInfo(number, &info) || info.MaxCharSize > 2) {
      errno = EINVAL;
      return reinterpret_cast<iconv_t>(-1);
    }
    cd.code_page = number;
    cd.double_byte = info.MaxCharSize == 2;
  }
  return new pinscribe_iconv(cd);
}

size_t iconv(iconv_t cd, char** in, size_t* in_left, char** out, size_t* out_left) {
  if (in == nullptr || *in == nullptr) return 0;  // no shift state to end
  while (*in_left > 0) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(*in);
    wchar_t units[2];
    int units_count = 1;
    int length;
    if (cd->kind == pinscribe_iconv::Kind::kUtf16) {
      // Needs two bytes: a lone first byte leaves the order open for the next call. The mark is
      // not skipped but converted like any character, to EF BB BF.
      if (!cd->endian_known && *in_left >= 2) {
        cd->endian_known = true;
        cd->big_endian = !(bytes[0] == 0xFF && bytes[1] == 0xFE);
      }
      length = utf16_character(*cd, bytes, *in_left, units);
      units_count = length == 4 ? 2 : 1;
    } else if (cd->kind == pinscribe_iconv::Kind::kUtf8) {
      length = utf8_length(bytes[0]);
      if (length > 0 && static_cast<size_t>(length) > *in_left) length = 0;
      if (length > 0) {
        units_count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, *in, length, units, 2);
        if (units_count == 0) length = -1;
      }
    } else {
      // A lead byte at the very end of the input counts as incomplete, not invalid.
      length = cd->double_byte && IsDBCSLeadByteEx(cd->code_page, bytes[0]) ? 2 : 1;
      if (static_cast<size_t>(length) > *in_left) length = 0;
      if (length > 0 && MultiByteToWideChar(cd->code_page, MB_ERR_INVALID_CHARS, *in, length, units, 1) != 1)
        length = -1;
    }
    if (length == 0) return errno = EINVAL, static_cast<size_t>(-1);
    if (length < 0) return errno = EILSEQ, static_cast<size_t>(-1);
    char utf8[8];
    const int size = WideCharToMultiByte(CP_UTF8, 0, units, units_count, utf8, sizeof utf8, nullptr, nullptr);
    if (size <= 0) return errno = EILSEQ, static_cast<size_t>(-1);
    // Checked before anything is copied or moved, so no character is written in part and the
    // caller can empty the output and call again.
    if (static_cast<size_t>(size) > *out_left) return errno = E2BIG, static_cast<size_t>(-1);
    std::memcpy(*out, utf8, static_cast<size_t>(size));
    *out += size, *out_left -= static_cast<size_t>(size);
    *in += length, *in_left -= static_cast<size_t>(length);
  }
  return 0;
}

// Takes only a descriptor that iconv_open made; its failure value, -1, points to no object and
// must not get here.
int iconv_close(iconv_t cd) {
  delete cd;
  return 0;
}
