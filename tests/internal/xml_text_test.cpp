// The writers' texts: escaping by context, the UTF-8 and XML character checks, the
// identifier and time checks.
#include "kml/xml_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "kml/plain_scan.h"
#include "platform/errors.h"

namespace {

using pinscribe::E_FORBIDDEN_CHARACTER;
using pinscribe::E_INVALID_UTF8;
using pinscribe::rt::AppendXml;
using pinscribe::rt::Block;
using pinscribe::rt::CheckUtf8;
using pinscribe::rt::CopyShortPlain;
using pinscribe::rt::CopyShortPlainBytes;
using pinscribe::rt::IdentifierSize;
using pinscribe::rt::IsIdentifier;
using pinscribe::rt::kShortPlain;
using pinscribe::rt::IsIsoTime;
using pinscribe::rt::XmlContext;

// Short names for the four contexts, so each row of the tables below stays on one line.
constexpr XmlContext kContent = XmlContext::kContent;
constexpr XmlContext kAttribute = XmlContext::kAttribute;
constexpr XmlContext kCdata = XmlContext::kCdata;
constexpr XmlContext kRaw = XmlContext::kRaw;

// Labels a context in failure messages. The switch has no default, so a compiler that warns about
// unhandled enumerators points here when a context is added.
const char* Name(XmlContext c) {
  switch (c) {
    case XmlContext::kContent: return "content";
    case XmlContext::kAttribute: return "attribute";
    case XmlContext::kCdata: return "cdata";
    case XmlContext::kRaw: return "raw";
  }
  // Reached only by a value that is none of the four enumerators.
  return "?";
}

// What AppendXml makes of text, after what the block held before; the same, code and
// bytes, as the NUL-terminated form makes of a text without a NUL.
std::string Escaped(const std::string& text, XmlContext context, int32_t* code = nullptr) {
  Block b;
  // A byte already in the block shows whether AppendXml adds behind earlier content or writes over
  // it; it is cut off again before the result is returned.
  b.Literal("[");
  const int32_t result = AppendXml(b, text.data(), text.size(), context);
  if (code != nullptr) *code = result;
  EXPECT_EQ(std::string(b.data(), 1), "[") << "what was there before is kept";
  // After a refusal this is whatever the block holds, so tests that expect a refusal look at the
  // code and not at the text.
  const std::string out(b.data() + 1, b.size() - 1);
  // The form without a size ends at the first NUL, so for "a\0b" it would see only "a" and rightly
  // give another result. The find covers the string's whole length, NULs included.
  if (text.find('\0') == std::string::npos) {
    Block z;
    z.Literal("[");
    EXPECT_EQ(AppendXml(z, text.c_str(), context), result) << "NUL-terminated";
    // The bytes are compared only on success: what a refused text leaves in the block is not
    // pinned here.
    if (result == 0) EXPECT_EQ(std::string(z.data() + 1, z.size() - 1), out) << "NUL-terminated";
  }
  return out;
}

TEST(XmlText, EscapesWhatEachContextNeeds) {
  // A carriage return becomes a reference because an XML parser turns a bare CR or CRLF into a
  // line feed; in attributes tab and line feed would be read as spaces, so they are written as
  // references too. CDATA has no escapes, so "]]>" is split before its ">": "]]]>" gives a first
  // section holding "]]]", whose own "]]>" follows, and then a second section holding ">". Raw
  // text passes through byte for byte.
  const struct {
    XmlContext context;
    std::string text;
    std::string expected;
  } cases[] = {
      {kContent, "", ""},
      {kContent, "plain text", "plain text"},
      {kContent, "a&b<c>d", "a&amp;b&lt;c&gt;d"},
      {kContent, "&amp;", "&amp;amp;"},
      {kContent, "]]>", "]]&gt;"},
      {kContent, "say \"hi\" 'there'", "say \"hi\" 'there'"},
      {kContent, "tab\tline\nend", "tab\tline\nend"},
      {kContent, "cr\rcrlf\r\n", "cr&#13;crlf&#13;\n"},
      {kContent, "Z\xC3\xBCrich \xF0\x9F\x98\x80", "Z\xC3\xBCrich \xF0\x9F\x98\x80"},
      {kContent, "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {kAttribute, "a \"quoted\" name", "a &quot;quoted&quot; name"},
      {kAttribute, "it's", "it's"},
      {kAttribute, "a&b<c>d", "a&amp;b&lt;c&gt;d"},
      {kAttribute, "tab\there", "tab&#9;here"},
      {kAttribute, "line\nbreak", "line&#10;break"},
      {kAttribute, "cr\r\n", "cr&#13;&#10;"},
      {kAttribute, "\xE6\x9D\xB1\xE4\xBA\xAC", "\xE6\x9D\xB1\xE4\xBA\xAC"},
      {kCdata, "", "<![CDATA[]]>"},
      {kCdata, "<b>bold</b> & \"all\"", "<![CDATA[<b>bold</b> & \"all\"]]>"},
      {kCdata, "]]>", "<![CDATA[]]]]><![CDATA[>]]>"},
      {kCdata, "a]]>b]]>c", "<![CDATA[a]]]]><![CDATA[>b]]]]><![CDATA[>c]]>"},
      {kCdata, "]]]>", "<![CDATA[]]]]]><![CDATA[>]]>"},
      {kCdata, "]] > ]>", "<![CDATA[]] > ]>]]>"},
      {kCdata, "ends with ]]", "<![CDATA[ends with ]]]]>"},
      {kRaw, "<Style id=\"x\"/>&amp;\r\n", "<Style id=\"x\"/>&amp;\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(Name(c.context)) + ": " + c.text);
    // A value no case expects, so a code that was never set cannot pass for success.
    int32_t code = -100;
    EXPECT_EQ(Escaped(c.text, c.context, &code), c.expected);
    EXPECT_EQ(code, 0);
  }
}

// Every byte sequence in each context: refused with its code, or accepted as it is.
// Raw text is checked for UTF-8 only.
TEST(XmlText, RefusesInvalidUtf8AndForbiddenCharactersEverywhere) {
  // The code is the one the strict check gives. The row with a NUL passes its length, since a
  // string built from the bare literal would end at the NUL. Where a letter that is also a hex
  // digit follows an escape, the literal is split, as in "ab\xBF" "cd"; unsplit, "cd" would be
  // read as part of the escape.
  const struct {
    std::string text;
    int32_t code;
    const char* what;
  } cases[] = {
      {"\x7F", 0, "DEL is allowed"},
      {"\t\n\r", 0, "the three controls XML allows"},
      {"\xC2\x80", 0, "U+0080, the first two-byte"},
      {"\xDF\xBF", 0, "U+07FF"},
      {"\xE0\xA0\x80", 0, "U+0800, the first three-byte"},
      {"\xED\x9F\xBF", 0, "U+D7FF, below the surrogates"},
      {"\xEE\x80\x80", 0, "U+E000, above the surrogates"},
      {"\xEF\xBF\xBD", 0, "U+FFFD"},
      {"\xF0\x90\x80\x80", 0, "U+10000, the first four-byte"},
      {"\xF4\x8F\xBF\xBF", 0, "U+10FFFF, the last"},
      {"\xC0\x80", E_INVALID_UTF8, "overlong NUL"},
      {"\xC1\xBF", E_INVALID_UTF8, "overlong two-byte"},
      {"\xE0\x80\xAF", E_INVALID_UTF8, "overlong three-byte '/'"},
      {"\xE0\x9F\xBF", E_INVALID_UTF8, "overlong U+07FF"},
      {"\xF0\x80\x80\xAF", E_INVALID_UTF8, "overlong four-byte '/'"},
      {"\xF0\x8F\xBF\xBF", E_INVALID_UTF8, "overlong U+FFFF"},
      {"\xED\xA0\x80", E_INVALID_UTF8, "surrogate U+D800"},
      {"\xED\xBF\xBF", E_INVALID_UTF8, "surrogate U+DFFF"},
      {"\xED\xA0\xBD\xED\xB8\x80", E_INVALID_UTF8, "a surrogate pair (CESU-8)"},
      {"\xF4\x90\x80\x80", E_INVALID_UTF8, "U+110000"},
      {"\xF5\x80\x80\x80", E_INVALID_UTF8, "lead byte F5"},
      {"\xF8\x88\x80\x80\x80", E_INVALID_UTF8, "five-byte form"},
      {"\xFE", E_INVALID_UTF8, "byte FE"},
      {"\xFF", E_INVALID_UTF8, "byte FF"},
      {"\x80", E_INVALID_UTF8, "lone continuation"},
      {"ab\xBF" "cd", E_INVALID_UTF8, "continuation amid ASCII"},
      {"\xC3", E_INVALID_UTF8, "truncated two-byte at the end"},
      {"\xE2\x82", E_INVALID_UTF8, "truncated three-byte at the end"},
      {"\xF0\x9F\x98", E_INVALID_UTF8, "truncated four-byte at the end"},
      {"\xC3(", E_INVALID_UTF8, "two-byte cut by ASCII"},
      {"\xE2\x28\xA1", E_INVALID_UTF8, "three-byte cut by ASCII"},
      {std::string("a\0b", 3), E_FORBIDDEN_CHARACTER, "NUL"},
      {"\x01", E_FORBIDDEN_CHARACTER, "U+0001"},
      {"bell\x07", E_FORBIDDEN_CHARACTER, "BEL"},
      {"\x08", E_FORBIDDEN_CHARACTER, "backspace"},
      {"\x0B", E_FORBIDDEN_CHARACTER, "vertical tab"},
      {"\x0C", E_FORBIDDEN_CHARACTER, "form feed"},
      {"\x1B[0m", E_FORBIDDEN_CHARACTER, "escape"},
      {"\x1F", E_FORBIDDEN_CHARACTER, "U+001F"},
      {"\xEF\xBF\xBE", E_FORBIDDEN_CHARACTER, "U+FFFE"},
      {"\xEF\xBF\xBF", E_FORBIDDEN_CHARACTER, "U+FFFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The ASCII letters around the sequence make the checks reach it from inside a plain run and
    // go on after it.
    const std::string text = "x" + c.text + "y";
    EXPECT_EQ(CheckUtf8(text.data(), text.size(), true), c.code);
    // With false only the encoding is checked: "\x01" is refused with true and gives 0 here, while
    // "\xFF" is invalid UTF-8 either way.
    EXPECT_EQ(CheckUtf8(text.data(), text.size(), false), c.code == E_INVALID_UTF8 ? c.code : 0);
    for (XmlContext context : {kContent, kAttribute, kCdata, kRaw}) {
      SCOPED_TRACE(Name(context));
      int32_t code = -100;
      Escaped(text, context, &code);
      // Raw is the one context that lets a well-formed but forbidden character through; the other
      // three refuse it.
      EXPECT_EQ(code, context == kRaw && c.code == E_FORBIDDEN_CHARACTER ? 0 : c.code);
    }
  }
}

// The 16-byte scan: every kind of odd byte at every place around and across two 16-byte
// steps and the tail, against the byte-at-a-time table, and escaped where it stands.
TEST(XmlText, WideScanStopsWhereTheTableDoes) {
  // Space and "~" are the two ends of printable ASCII, where a range comparison that is off by one
  // would show. DEL, just past them, is accepted unchanged as well.
  const struct {
    std::string odd;
    std::string content;  // its escape in element content; empty: the text is refused
  } cases[] = {
      {"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"\"", "\""}, {"\r", "&#13;"},
      {"\t", "\t"}, {"\n", "\n"}, {std::string(1, '\x01'), ""}, {"\x7F", "\x7F"},
      {"\xC3\xA9", "\xC3\xA9"}, {"\xFF", ""}, {" ", " "}, {"~", "~"},
  };
  for (const auto& c : cases) {
    // The text is 40 bytes plus the odd ones. Places 0 to 15 fall in the first 16-byte step, 16 to
    // 31 in the second and 32 to 39 in the tail; at 15 or 31 the two bytes of "\xC3\xA9" lie on
    // both sides of a boundary.
    for (size_t at = 0; at < 40; ++at) {
      // The cast through unsigned char prints byte FF as 255, where a signed char would give -1.
      SCOPED_TRACE(testing::Message() << "byte " << static_cast<int>(static_cast<unsigned char>(c.odd[0]))
                                      << " at " << at);
      const std::string text = std::string(at, 'a') + c.odd + std::string(40 - at, 'z');
      const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
      const auto* end = begin + text.size();
      EXPECT_EQ(pinscribe::rt::SkipPlain(begin, end), pinscribe::rt::SkipPlainBytes(begin, end));
      int32_t code = 0;
      const std::string out = Escaped(text, kContent, &code);
      if (c.content.empty()) {
        // The table does not say which code is due: "\x01" is a forbidden character and "\xFF" is
        // invalid UTF-8.
        EXPECT_NE(code, 0);
      } else {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(out, std::string(at, 'a') + c.content + std::string(40 - at, 'z'));
      }
    }
  }
  const std::string plain(100, 'x');
  const auto* begin = reinterpret_cast<const unsigned char*>(plain.data());
  // The bytes behind each shortened end are plain too, so a scan that ran past its end would
  // return a later pointer instead of stopping by luck.
  for (size_t size = 0; size <= plain.size(); ++size) {
    EXPECT_EQ(pinscribe::rt::SkipPlain(begin, begin + size), begin + size) << size;
    // Around the length up to which a NUL-terminated text is measured as it is scanned.
    for (const char* last : {"", "&", "\xC3\xA9", "\x01"}) {
      for (XmlContext context : {kContent, kAttribute, kCdata, kRaw}) {
        SCOPED_TRACE(testing::Message() << size << " bytes, then \"" << last << "\", " << Name(context));
        // The result is dropped on purpose: the check wanted is the one inside Escaped, which
        // compares the sized form with the NUL-terminated one.
        Escaped(plain.substr(0, size) + last, context);
      }
    }
  }
}

// The short-text copy, whole-register or byte by byte, at every place before and across
// the end of a page: the same verdict and bytes as the table, of every length around
// kShortPlain, with every kind of byte that ends a plain run.
void ExpectShortCopiesAgree(const char* text) {
  // Exactly kShortPlain bytes each, with no room for a NUL. The copies are therefore read by their
  // returned end and never as C strings.
  char wide[kShortPlain], bytes[kShortPlain];
  // The byte-by-byte copy is the reference. Null means the text was not taken as short and plain;
  // otherwise the pointer is one past the last byte copied.
  const char* const want = CopyShortPlainBytes(text, bytes);
  const char* const got = CopyShortPlain(text, wide);
  ASSERT_EQ(got == nullptr, want == nullptr) << "'" << text << "'";
  if (want == nullptr) return;
  // Lengths first, and fatal, so that the strings below are built only from an end that agrees
  // with the reference.
  ASSERT_EQ(got - wide, want - bytes);
  const std::string copied(static_cast<const char*>(wide), got);
  EXPECT_EQ(copied, std::string(static_cast<const char*>(bytes), want));
  EXPECT_EQ(copied, text);
}

// The argument is one past the page's last byte. The caller must leave enough writable room before
// it for the longest text, its NUL and the gap of 20.
void ShortCopiesAtPageEnd(char* page_end) {
  for (const char* last : {"", "&", "<", "\"", "\xC3\xA9", "\x01", "\x7F", "z"}) {
    // Running to one past kShortPlain, and with the last piece added, the lengths fall on both
    // sides of the limit.
    for (size_t size = 0; size <= kShortPlain + 1; ++size) {
      // The text and its NUL end where the page does, or up to 20 bytes before it.
      const std::string body = std::string(size, 'p') + last;
      for (size_t gap = 0; gap <= 20; ++gap) {
        // The extra 1 is for the NUL. With a three-byte body and no gap the text starts 4 bytes
        // before the end and its NUL is the page's last byte; with a gap of 20 the NUL is 21 bytes
        // before the end.
        char* const text = page_end - body.size() - 1 - gap;
        std::memcpy(text, body.c_str(), body.size() + 1);
        SCOPED_TRACE(testing::Message() << size << " bytes, then \"" << last << "\", " << gap
                                        << " before the page's end");
        ExpectShortCopiesAgree(text);
      }
    }
  }
}

TEST(XmlText, ShortCopyAgreesWithTheTableAtPageEnds) {
  constexpr uintptr_t kPage = 4096;
  std::string room(3 * kPage, 'x');  // past a text's NUL: what the texts before left
  const uintptr_t start = reinterpret_cast<uintptr_t>(room.data());
  // The first term goes up to the next page boundary, the second one page further. If the string
  // starts 16 bytes into a page, this is offset 4080 + 4096 = 8176 of 12288. At least a page of
  // the string lies on either side, so here a read across the boundary stays inside it.
  char* const page_end = room.data() + (kPage - start % kPage) + kPage;
  ShortCopiesAtPageEnd(page_end);
  // The same texts 64 bytes lower, away from the page's end, for comparison with those right
  // against it.
  ShortCopiesAtPageEnd(page_end - 64);
}

#if defined(__unix__)
// A text that ends a readable page before one that is not: the copy reads nothing of it.
TEST(XmlText, ShortCopyNeverReadsIntoTheNextPage) {
  // Protection works on whole pages of the system's own size, which need not be the 4096 used
  // above.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* const map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  char* const pages = static_cast<char*>(map);
  // A read of even one byte beyond the boundary now faults and ends the test program, so a stray
  // read cannot go unnoticed.
  ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
  ShortCopiesAtPageEnd(pages + page);
  munmap(map, 2 * page);
}
#endif

TEST(XmlText, IdentifiersAreXmlNames) {
  // The colon is refused although XML names in general may hold one, because an ID is a name
  // without a prefix. Non-ASCII letters are accepted, but broken UTF-8 and U+FFFE are not.
  const struct {
    const char* text;
    bool good;
  } cases[] = {
      {"a", true},           {"_", true},           {"Z9", true},
      {"s.1-x_y", true},     {"smL3", true},        {"Z\xC3\xBCrich", true},
      {"\xE6\x9D\xB1\xE4\xBA\xAC", true},           {"\xC3\xA9t\xC3\xA9", true},
      {"", false},           {"1st", false},        {"-dash", false},
      {".dot", false},       {"two words", false},  {"ns:name", false},
      {"#hash", false},      {"a\"b", false},       {"a'b", false},
      {"a<b", false},        {"a&b", false},        {"a/b", false},
      {"tab\t", false},      {"a\x01", false},      {"a\xC3", false},
      {"\xC3\xA9\x80", false},                      {"a\xEF\xBF\xBE", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsIdentifier(c.text), c.good) << "'" << c.text << "'";
    // The size is in bytes, not characters: "Z\xC3\xBCrich" has six characters and gives 7. A
    // refused text gives 0, which no accepted one can, since the empty text is refused.
    EXPECT_EQ(IdentifierSize(c.text), c.good ? std::strlen(c.text) : 0) << "'" << c.text << "'";
  }
  // Null is a permitted argument and is answered like a refused text.
  EXPECT_FALSE(IsIdentifier(nullptr));
  EXPECT_EQ(IdentifierSize(nullptr), 0u);
}

// An id must be an xs:ID: non-ASCII is not a letter by being non-ASCII.
TEST(XmlText, IdentifiersRefuseNonNameCharacters) {
  // Each text is valid UTF-8, so the refusal has to come from the character's class. The combining
  // mark may stand inside a name but not begin one, which is why it comes first here.
  for (const char* text : {"a\xC3\x97" "b",           // U+00D7 multiplication sign
                           "\xC2\xA0",                 // U+00A0 no-break space
                           "a\xE2\x80\x80",            // U+2000 en quad
                           "\xCC\x81" "a",             // U+0301 combining mark first
                           "a\xE2\x80\xA8"}) {         // U+2028 line separator
    EXPECT_FALSE(IsIdentifier(text)) << "'" << text << "'";
  }
}

TEST(XmlText, TimesAreTheIsoFormsKmlTakes) {
  // A year, a month, a day, or a full time with seconds; only the full time may add a fraction and
  // a zone. The rows include the ends of the ranges, such as 23:59:59 and offsets of 14:00 both
  // ways. 2000 is a leap year because 400 divides it.
  const char* good[] = {
      "2024",
      "0001",
      "9999",
      "2024-01",
      "2024-12",
      "2024-01-31",
      "2024-02-29",
      "2000-02-29",
      "2024-01-01T00:00:00",
      "2024-12-31T23:59:59Z",
      "2024-06-01T12:30:45.5Z",
      "2024-06-01T12:30:45.123456789",
      "2024-06-01T12:30:45+05:30",
      "2024-06-01T12:30:45.25-14:00",
      "2024-06-01T12:30:45+14:00",
  };
  // Mostly a good form with one thing changed: a field out of range, a digit missing, a wrong
  // separator or letter case, or something left over at the end. A time without seconds is
  // refused, and so are hour 24 and second 60.
  const char* bad[] = {
      "",
      "24",
      "20245",
      "0000",
      "-2024",
      "+2024",
      " 2024",
      "2024 ",
      "2024-",
      "2024-00",
      "2024-13",
      "2024-1",
      "2024-01-",
      "2024-01-00",
      "2024-01-32",
      "2024-01-1",
      "2024/01/01",
      "20240101",
      "2024-01-01T",
      "2024-01-01T12",
      "2024-01-01T12:30",
      "2024-01-01T24:00:00",
      "2024-01-01T12:60:00",
      "2024-01-01T12:30:60",
      "2024-01-01T1:30:00",
      "2024-01-01 12:30:00",
      "2024-01-01t12:30:00",
      "2024-01-01T12:30:00.",
      "2024-01-01T12:30:00.Z",
      "2024-01-01T12:30:00z",
      "2024-01-01T12:30:00ZZ",
      "2024-01-01T12:30:00Z ",
      "2024-01-01T12:30:00+0100",
      "2024-01-01T12:30:00+01",
      "2024-01-01T12:30:00+1:00",
      "2024-01-01T12:30:00+15:00",
      "2024-01-01T12:30:00+01:60",
      "2024-01-01T12:30:00 +01:00",
      "\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x94",  // full-width digits
      "yesterday",
  };
  for (const char* t : good) EXPECT_TRUE(IsIsoTime(t)) << "'" << t << "'";
  for (const char* t : bad) EXPECT_FALSE(IsIsoTime(t)) << "'" << t << "'";
}

// A time the schema refuses would make the document invalid: days that do not exist
// and offsets past 14:00 are refused.
TEST(XmlText, TimesRefuseDaysAndOffsetsThatDoNotExist) {
  // 1900 is divisible by 100 but not by 400, so it has no 29 February. In +14:30 and -14:01 the
  // hour and the minute are each in range alone; only the two together pass the limit, so checking
  // the fields one at a time would let them through.
  for (const char* t : {"2023-02-29", "1900-02-29", "2024-02-30", "2024-04-31",
                        "2024-06-31T00:00:00", "2024-01-01T00:00:00+14:30",
                        "2024-01-01T00:00:00-14:01"}) {
    EXPECT_FALSE(IsIsoTime(t)) << "'" << t << "'";
  }
}

}  // namespace
