// Random texts, flags and orders of calls through the pinscribe_* API. Every call must
// succeed or be refused with a code that fits what was wrong with it; the finished file
// must be well-formed XML in which every accepted text reads back exactly as given. The
// expected tree is built from the accepted calls alone, so a byte left behind by a refused
// call, or one lost from an accepted call, shows as a difference.
#include <dirent.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kml/format.h"
#include "pinscribe/writer.h"

namespace {

constexpr char kKmlNamespace[] = "http://www.opengis.net/kml/2.2";
constexpr char kDefaultIcon[] = "http://maps.google.com/mapfiles/kml/pal2/icon18.png";
// Bounds the folder depth too, well inside the parser's own limit of 256 levels.
constexpr size_t kMaxCalls = 200;

std::string g_folder;  // per process; the document is overwritten by every run
std::string g_path;
std::string g_parse_errors;

void RemoveFolder() {
  unlink(g_path.c_str());
  rmdir(g_folder.c_str());
}

using Text = std::optional<std::string>;  // nullopt: a null pointer

const char* Ptr(const Text& t) { return t ? t->c_str() : nullptr; }
bool Given(const Text& t) { return t && !t->empty(); }

std::string Quote(const Text& t) {
  if (!t) return "null";
  std::string out = "\"";
  for (const unsigned char c : *t) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + "\"";
}

// What XML 1.0 says of a text, decoded here independently of the library.
struct TextFaults {
  bool bad_utf8 = false;
  bool forbidden = false;  // a well-formed character that XML 1.0 does not allow
};

TextFaults Inspect(const std::string& s) {
  static constexpr uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  TextFaults f;
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    uint32_t cp = c;
    size_t n = 1;
    if (c >= 0x80) {
      if ((c & 0xE0) == 0xC0) {
        cp = c & 0x1Fu, n = 2;
      } else if ((c & 0xF0) == 0xE0) {
        cp = c & 0x0Fu, n = 3;
      } else if ((c & 0xF8) == 0xF0) {
        cp = c & 0x07u, n = 4;
      } else {
        n = 0;
      }
      for (size_t k = 1; n != 0 && k < n; ++k) {
        if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
          n = 0;
        } else {
          cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
        }
      }
      if (n == 0 || cp < kShortest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        f.bad_utf8 = true;
        ++i;
        continue;
      }
    }
    const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                         (cp >= 0xE000 && cp <= 0xFFFD) || cp >= 0x10000;
    if (!allowed) f.forbidden = true;
    i += n;
  }
  return f;
}

// What a call may answer: refuse says it has to be refused, codes are the answers that fit
// its faults (including those the header leaves open).
struct Expect {
  bool refuse = false;
  std::set<int> codes;

  void Must(int code) {
    refuse = true;
    codes.insert(code);
  }
  void May(int code) { codes.insert(code); }
  // An optional text: escaped, so only its characters can be wrong.
  void Chars(const Text& t) {
    if (!Given(t)) return;
    const TextFaults f = Inspect(*t);
    if (f.bad_utf8) Must(PINSCRIBE_E_INVALID_UTF8);
    if (f.forbidden) Must(PINSCRIBE_E_FORBIDDEN_CHARACTER);
  }
  // A required style identifier: an XML name without ':'. Its ASCII is judged here; which
  // other characters are name characters is the library's table, not this one's.
  void Id(const Text& t) {
    if (!t) return Must(PINSCRIBE_E_NULL_ARGUMENT);
    const std::string& s = *t;
    if (s.empty()) return Must(PINSCRIBE_E_INVALID_ARGUMENT);
    const TextFaults f = Inspect(s);
    if (f.bad_utf8 || f.forbidden) {
      Must(PINSCRIBE_E_INVALID_ARGUMENT);
      May(PINSCRIBE_E_INVALID_UTF8);
      May(PINSCRIBE_E_FORBIDDEN_CHARACTER);
    }
    if ((s[0] >= '0' && s[0] <= '9') || s[0] == '-' || s[0] == '.') {
      Must(PINSCRIBE_E_INVALID_ARGUMENT);
    }
    for (const char ch : s) {
      const auto c = static_cast<unsigned char>(ch);
      if (c >= 0x80) {
        May(PINSCRIBE_E_INVALID_ARGUMENT);
      } else if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '_' || c == '-' || c == '.')) {
        Must(PINSCRIBE_E_INVALID_ARGUMENT);
      }
    }
  }
};

// An element of the document as the accepted calls describe it.
struct Node {
  std::string tag;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::optional<std::string> text;  // a leaf's whole content
  std::optional<double> number;     // a leaf whose text must read back as this double
  std::vector<std::unique_ptr<Node>> kids;

  Node* Add(std::string name, std::optional<std::string> content = std::nullopt) {
    kids.push_back(std::make_unique<Node>());
    kids.back()->tag = std::move(name);
    kids.back()->text = std::move(content);
    return kids.back().get();
  }
  void AddNumber(std::string name, double value) { Add(std::move(name))->number = value; }
};

std::string Content(const xmlNode* n) {
  xmlChar* c = xmlNodeGetContent(n);
  std::string s = c == nullptr ? "" : reinterpret_cast<const char*>(c);
  xmlFree(c);
  return s;
}

bool Blank(const std::string& s) { return s.find_first_not_of(" \n") == std::string::npos; }

// The first difference between the parsed element and the expected one, "" if none.
std::string Diff(const xmlNode* got, const Node& want, const std::string& at) {
  const std::string here = at + "/" + want.tag;
  const char* name = reinterpret_cast<const char*>(got->name);
  if (want.tag != name) return here + ": found <" + name + ">";
  if (got->ns == nullptr ||
      std::strcmp(reinterpret_cast<const char*>(got->ns->href), kKmlNamespace) != 0) {
    return here + ": not in the KML namespace";
  }
  size_t attributes = 0;
  for (const xmlAttr* a = got->properties; a != nullptr; a = a->next) ++attributes;
  if (attributes != want.attributes.size()) {
    return here + ": " + std::to_string(attributes) + " attributes";
  }
  for (const auto& [key, value] : want.attributes) {
    xmlChar* v = xmlGetNoNsProp(got, reinterpret_cast<const xmlChar*>(key.c_str()));
    const Text read = v == nullptr ? Text{} : Text{reinterpret_cast<const char*>(v)};
    xmlFree(v);
    if (read != value) {
      return here + "@" + key + ": reads " + Quote(read) + ", given " + Quote(value);
    }
  }
  if (want.text || want.number) {
    for (const xmlNode* c = got->children; c != nullptr; c = c->next) {
      if (c->type != XML_TEXT_NODE && c->type != XML_CDATA_SECTION_NODE) {
        return here + ": holds more than text";
      }
    }
    const std::string read = Content(got);
    if (want.text && read != *want.text) {
      return here + ": reads " + Quote(read) + ", given " + Quote(want.text);
    }
    if (want.number) {
      char* end = nullptr;
      const double value = std::strtod(read.c_str(), &end);
      if (read.empty() || *end != '\0' || value != *want.number) {
        char given[40];
        std::snprintf(given, sizeof given, "%.17g", *want.number);
        return here + ": reads " + Quote(read) + ", given " + given;
      }
    }
    return {};
  }
  auto kid = want.kids.begin();
  for (const xmlNode* c = got->children; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) {
      if (kid == want.kids.end()) {
        return here + ": unexpected <" + reinterpret_cast<const char*>(c->name) + ">";
      }
      if (std::string d = Diff(c, **kid, here); !d.empty()) return d;
      ++kid;
    } else if (c->type == XML_TEXT_NODE) {
      if (!Blank(Content(c))) return here + ": stray text " + Quote(Content(c));
    } else if (c->type != XML_COMMENT_NODE) {  // comments are the host's raw markup
      return here + ": unexpected node of type " + std::to_string(c->type);
    }
  }
  if (kid != want.kids.end()) return here + ": missing <" + (*kid)->tag + ">";
  return {};
}

Text ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names in the folder besides the document: a replacement left behind.
std::string Leftovers() {
  std::string names;
  DIR* d = opendir(g_folder.c_str());
  if (d == nullptr) return "(folder unreadable)";
  while (const dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != ".." && n != "doc.kml") names += " " + n;
  }
  closedir(d);
  return names;
}

// One placemark's texts and numbers; Bind points the C struct at them.
struct PlacemarkCase {
  pinscribe_placemark p{};
  Text name, style, description, snippet, when;
  bool when_built = false;
  std::vector<Text> data_names, data_values;
  std::vector<pinscribe_data> data;
  bool data_null = false;

  void Bind() {
    p.name = Ptr(name);
    p.style = Ptr(style);
    p.description = Ptr(description);
    p.snippet = Ptr(snippet);
    p.when = Ptr(when);
    data.clear();
    for (size_t i = 0; i < data_names.size(); ++i) {
      data.push_back({Ptr(data_names[i]), Ptr(data_values[i])});
    }
    p.data = data_null ? nullptr : data.data();
    p.data_count = data_names.size();
  }
};

enum class Stage { kOpened, kStyles, kBody };

// The input, read from the front: two bytes of options, then for each call a byte that
// names it, a byte or a few of its flags, its texts, each ended by a NUL as the API's are,
// and its numbers. Past the end everything reads as 0, which means the ordinary case: a
// text given, a number in range.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

  bool Empty() const { return p_ == end_; }
  uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
  int Range(int low, int high) { return low + Byte() % (high - low + 1); }
  uint64_t Bits(int bytes) {
    uint64_t x = 0;
    for (int i = 0; i < bytes; ++i) x = x << 8 | Byte();
    return x;
  }
  uint32_t U32() { return static_cast<uint32_t>(Bits(4)); }
  std::string Text() {
    const auto* nul =
        static_cast<const uint8_t*>(std::memchr(p_, 0, static_cast<size_t>(end_ - p_)));
    const uint8_t* stop = nul == nullptr ? end_ : nul;
    std::string s(reinterpret_cast<const char*>(p_), static_cast<size_t>(stop - p_));
    p_ = nul == nullptr ? end_ : nul + 1;
    return s;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

class Run {
 public:
  explicit Run(Input& in) : in_(in) {
    kml_.tag = "kml";
    document_ = kml_.Add("Document");
    open_.push_back(document_);
  }

  void Go() {
    Open();
    if (!begin_later_) Document();  // most inputs mean to write a document, not its order
    for (size_t calls = 0; calls < kMaxCalls && !in_.Empty(); ++calls) {
      switch (in_.Byte() % 9) {
        case 0: Document(); break;
        case 1: Style(); break;
        case 2: StyleMap(); break;
        case 3: Raw(); break;
        case 4: BeginFolder(); break;
        case 5: EndFolder(); break;
        case 6:
        case 7: Placemark(); break;
        default: Placemarks(); break;
      }
    }
    Finish();
  }

 private:
  [[noreturn]] void Fault(const std::string& what, const Text& document = std::nullopt) {
    std::fprintf(stderr, "---- calls ----\n%s", trace_.c_str());
    if (document) std::fprintf(stderr, "---- document ----\n%s---- end ----\n", document->c_str());
    std::fprintf(stderr, "document_fuzzer: %s\n", what.c_str());
    RemoveFolder();  // libFuzzer keeps the input
    std::abort();
  }

  void Log(const std::string& call, int code) {
    trace_ += call + " -> " + std::to_string(code) + "\n";
  }

  // Checks a call's answer against its faults; true if it was accepted.
  bool Answer(int code, const Expect& e, const std::string& call) {
    Log(call, code);
    if (code > 0) Fault(call + ": I/O failure " + std::to_string(code));
    if (code == 0) {
      if (e.refuse) Fault(call + ": accepted, but it has to be refused");
      return true;
    }
    if (e.codes.count(code) == 0) {
      std::string fits;
      for (const int c : e.codes) fits += " " + std::to_string(c);
      Fault(call + ": refused with " + std::to_string(code) +
            "; fitting codes:" + (fits.empty() ? " none, it has to be accepted" : fits));
    }
    if (pinscribe_errcode(w_) != code) Fault(call + ": errcode differs from the answer");
    const std::string message = std::string(pinscribe_strerror(code)) + ": " + g_path;
    if (message != pinscribe_errmsg(w_)) Fault(call + ": errmsg is " + Quote(pinscribe_errmsg(w_)));
    return false;
  }

  // A text, or null when its bit of the call's flags says so. A few control bytes stand
  // for sequences a mutation would seldom hit on byte by byte; the rest go as they are.
  Text ConsumeText(bool null) {
    static constexpr const char* kTokens[] = {
        nullptr,
        "]]>",               // ends a CDATA section
        "\xEF\xBF\xBF",      // U+FFFF, which XML forbids
        "\xEF\xBF\xBE",      // U+FFFE, likewise
        "\r\n",              // CR LF
        "\xED\xB0\x80",      // a surrogate: not UTF-8
        "\xF4\x90\x80\x80",  // beyond U+10FFFF
        "\xC0\xAF",          // overlong
        "\xF0\x9F\x8C\x8D",  // U+1F30D, four bytes
        nullptr,             // TAB
        nullptr,             // LF
        nullptr,             // 0B, which XML forbids
        nullptr,             // 0C, likewise
        nullptr,             // CR
        "\xEF\xBF\xBD",      // U+FFFD, the last allowed below U+10000
        "\xED\x9F\xBF",      // U+D7FF
        "\xEE\x80\x80",      // U+E000
        "\xC2\x85",          // U+0085, a C1 control XML 1.0 allows
    };
    const std::string bytes = in_.Text();
    if (null) return std::nullopt;
    std::string s;
    for (const char c : bytes) {
      const auto u = static_cast<unsigned char>(c);
      if (u < std::size(kTokens) && kTokens[u] != nullptr) {
        s += kTokens[u];
      } else {
        s += c;
      }
    }
    return s;
  }

  // kind 0 or 1: a well-formed identifier, which must be accepted; 2: any text; 3: null.
  Text ConsumeId(int kind) {
    if (kind >= 2) return ConsumeText(kind == 3);
    static constexpr char kFirst[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_";
    static constexpr char kRest[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_0123456789-.";
    const int length = in_.Range(1, 12);
    std::string id(1, kFirst[in_.Byte() % (sizeof kFirst - 1)]);
    while (static_cast<int>(id.size()) < length) id += kRest[in_.Byte() % (sizeof kRest - 1)];
    return id;
  }

  // A well-formed time of one of the forms the header names.
  std::string ConsumeTime() {
    const uint8_t shape = in_.Byte();
    char text[64];
    int n = std::snprintf(text, sizeof text, "%04d", 1 + static_cast<int>(in_.U32() % 9999));
    const int form = shape & 3;
    if (form >= 1) n += std::snprintf(text + n, sizeof text - n, "-%02d", in_.Range(1, 12));
    if (form >= 2) n += std::snprintf(text + n, sizeof text - n, "-%02d", in_.Range(1, 28));
    if (form == 3) {
      const int h = in_.Range(0, 23), m = in_.Range(0, 59), sec = in_.Range(0, 59);
      n += std::snprintf(text + n, sizeof text - n, "T%02d:%02d:%02d", h, m, sec);
      if ((shape & 4) != 0) {
        n += std::snprintf(text + n, sizeof text - n, ".%0*d", in_.Range(1, 9), 7);
      }
      if ((shape & 24) == 8) n += std::snprintf(text + n, sizeof text - n, "Z");
      if ((shape & 16) != 0) {
        const int zh = in_.Range(0, 13), zm = in_.Range(0, 59);
        n += std::snprintf(text + n, sizeof text - n, "%c%02d:%02d", (shape & 32) ? '-' : '+', zh,
                           zm);
      }
    }
    return std::string(text);
  }

  double ConsumeNumber(double low, double high) {
    const int kind = in_.Byte() % 16;
    switch (kind) {
      case 11: return -0.0;
      case 12: {
        const uint64_t bits = in_.Bits(8);
        double x;
        std::memcpy(&x, &bits, sizeof x);
        return x;
      }
      case 13: return std::numeric_limits<double>::quiet_NaN();
      case 14: return std::numeric_limits<double>::infinity();
      case 15: return -std::numeric_limits<double>::infinity();
      default: return low + (high - low) * (static_cast<double>(in_.Bits(2)) / 65535.0);
    }
  }

  double ConsumeScale() {
    const int kind = in_.Byte() % 8;
    if (kind == 0) return 0.0;
    if (kind >= 5) return ConsumeNumber(-1, 1);  // NaN, infinities, any bits, negatives
    return in_.U32() / 268435456.0;
  }

  // Opens the writer, after a refused attempt with a misused option now and then.
  void Open() {
    const auto bits = static_cast<uint16_t>(in_.Bits(2));
    raw_ = (bits & 1) != 0;
    in_place_ = (bits & 2) != 0;
    discard_ = (bits & 0x700) == 0x700;
    begin_later_ = (bits & 0x2000) != 0;
    struct LargerOptions {
      pinscribe_options o;
      uint64_t newer[2];
    } options{};
    std::memset(options.newer, 0xA5, sizeof options.newer);
    pinscribe_options& o = options.o;
    o.flags = (raw_ ? PINSCRIBE_RAW_MARKUP : 0u) | (in_place_ ? PINSCRIBE_IN_PLACE : 0u) |
              ((bits & 0x4000) != 0 ? PINSCRIBE_WRITE_BEHIND : 0u);
    decimals_ = (bits & 0x40) != 0 ? 1 + in_.Byte() % 8 : 0;
    o.decimals = decimals_;
    switch ((bits >> 2) & 3) {
      case 0: o.buffer_size = 0; break;
      case 1: o.buffer_size = 512; break;  // blocks straddle the buffer
      default: o.buffer_size = 512 + in_.U32() % 70000;
    }
    const bool larger = (bits & 0x80) != 0;
    o.size = larger ? sizeof options : (bits & 0x800) != 0 ? sizeof o : 0;
    const pinscribe_options* given = &o;
    if (o.flags == 0 && o.buffer_size == 0 && o.decimals == 0 && (bits & 0x1000) != 0) {
      given = nullptr;
    }

    // A document written in place is not truncated: start from nothing.
    if (in_place_) unlink(g_path.c_str());
    before_ = ReadFile(g_path);

    const char* misuse[] = {nullptr, "unknown flag", "buffer below 512", "options too small"};
    if (const int m = (bits >> 4) & 3; m != 0) {
      pinscribe_options bad = o;
      if (m == 1) bad.flags |= 0x80u;
      if (m == 2) bad.buffer_size = 511;
      if (m == 3) bad.size = offsetof(pinscribe_options, decimals) - 1;
      static char not_a_writer;
      w_ = reinterpret_cast<pinscribe_writer*>(&not_a_writer);  // open must clear it
      const int code = pinscribe_open(&w_, g_path.c_str(), &bad);
      Log(std::string("open(") + misuse[m] + ")", code);
      if (code != PINSCRIBE_E_INVALID_ARGUMENT) {
        Fault("open with a misused option answered " + std::to_string(code));
      }
      if (w_ != nullptr) Fault("a refused open left a writer");
      if (ReadFile(g_path) != before_ || !Leftovers().empty()) {
        Fault("a refused open touched the folder");
      }
    }
    const int code = pinscribe_open(&w_, g_path.c_str(), given);
    Log("open(flags=" + std::to_string(o.flags) + ", buffer=" + std::to_string(o.buffer_size) +
            (given == nullptr ? ", no options"
             : larger         ? ", larger options"
                              : "") +
            ")",
        code);
    if (code != 0 || w_ == nullptr) Fault("open failed with " + std::to_string(code));
  }

  void Document() {
    const uint8_t flags = in_.Byte();
    const int open = std::array{0, 1, -1, 7}[flags >> 2 & 3];
    const Text name = ConsumeText(flags & 1);
    const Text description = ConsumeText(flags & 2);
    Expect e;
    if (stage_ != Stage::kOpened) e.Must(PINSCRIBE_E_OUT_OF_ORDER);
    e.Chars(name);
    e.Chars(description);
    const int code = pinscribe_document(w_, Ptr(name), Ptr(description), open);
    if (!Answer(code, e,
                "document(" + Quote(name) + ", " + Quote(description) + ", " +
                    std::to_string(open) + ")")) {
      return;
    }
    if (Given(name)) document_->Add("name", *name);
    if (open != 0) document_->Add("open", "1");
    if (Given(description)) document_->Add("description", *description);
    stage_ = Stage::kStyles;
  }

  void Style() {
    struct LargerStyle {
      pinscribe_style s;
      uint64_t newer[2];
    } larger{};
    std::memset(larger.newer, 0xA5, sizeof larger.newer);
    pinscribe_style& s = larger.s;
    const uint8_t flags = in_.Byte();
    const int variant = flags >> 3 & 7;  // 1: larger, 2: this size, 3: too small, 4: null
    s.size = variant == 1   ? sizeof larger
             : variant == 2 ? sizeof s
             : variant == 3 ? offsetof(pinscribe_style, has_label_scale) + 2  // cuts a field
                            : 0;
    const bool null_style = variant == 4;
    s.icon_color = (flags & 0x40) != 0 ? in_.U32() : 0;
    s.label_color = (flags & 0x80) != 0 ? in_.U32() : 0;
    s.icon_scale = ConsumeScale();
    s.label_scale = ConsumeScale();
    const Text id = ConsumeId(flags & 3);
    const Text href = ConsumeText(flags & 4);
    s.id = Ptr(id);
    s.icon_href = Ptr(href);

    Expect e;
    if (null_style) {
      e.Must(PINSCRIBE_E_NULL_ARGUMENT);
    } else {
      if (variant == 3) e.Must(PINSCRIBE_E_INVALID_ARGUMENT);
      if (stage_ != Stage::kStyles) e.Must(PINSCRIBE_E_OUT_OF_ORDER);
      e.Id(id);
      for (const double scale : {s.icon_scale, s.label_scale}) {
        if (!std::isfinite(scale) || scale < 0) e.Must(PINSCRIBE_E_INVALID_NUMBER);
      }
      e.Chars(href);
    }
    char call[160];
    std::snprintf(call, sizeof call, "style(size=%zu, color=%08X/%08X, scale=%a/%a, ", s.size,
                  s.icon_color, s.label_color, s.icon_scale, s.label_scale);
    const int code = pinscribe_add_style(w_, null_style ? nullptr : &s);
    if (!Answer(code, e, call + Quote(id) + ", " + Quote(href) + (null_style ? ", null)" : ")"))) {
      return;
    }
    Node* style = document_->Add("Style");
    style->attributes.emplace_back("id", *id);
    Node* icon_style = style->Add("IconStyle");
    if (s.icon_color != 0) icon_style->Add("color", Hex(s.icon_color));
    if (s.icon_scale != 0) icon_style->AddNumber("scale", s.icon_scale);
    icon_style->Add("Icon")->Add("href", Given(href) ? *href : kDefaultIcon);
    if (s.label_color != 0 || s.label_scale != 0) {
      Node* label = style->Add("LabelStyle");
      if (s.label_color != 0) label->Add("color", Hex(s.label_color));
      if (s.label_scale != 0) label->AddNumber("scale", s.label_scale);
    }
  }

  static std::string Hex(uint32_t colour) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", colour);
    return text;
  }

  void StyleMap() {
    const uint8_t flags = in_.Byte();
    const Text id = ConsumeId(flags & 3);
    const Text normal = ConsumeId(flags >> 2 & 3);
    const Text highlight = ConsumeId(flags >> 4 & 3);
    Expect e;
    if (stage_ != Stage::kStyles) e.Must(PINSCRIBE_E_OUT_OF_ORDER);
    e.Id(id);
    e.Id(normal);
    e.Id(highlight);
    const int code = pinscribe_add_style_map(w_, Ptr(id), Ptr(normal), Ptr(highlight));
    if (!Answer(code, e,
                "style_map(" + Quote(id) + ", " + Quote(normal) + ", " + Quote(highlight) + ")")) {
      return;
    }
    Node* map = document_->Add("StyleMap");
    map->attributes.emplace_back("id", *id);
    for (const auto& [key, target] :
         {std::pair{"normal", normal}, std::pair{"highlight", highlight}}) {
      Node* pair = map->Add("Pair");
      pair->Add("key", key);
      pair->Add("styleUrl", "#" + *target);
    }
  }

  // Raw markup is the host's and unchecked beyond UTF-8: a comment made of the text, or
  // the text itself when it is not UTF-8, which has to be refused.
  void Raw() {
    const Text text = ConsumeText(in_.Byte() & 1);
    Expect e;
    if (stage_ == Stage::kOpened) e.Must(PINSCRIBE_E_OUT_OF_ORDER);
    Text kml;
    if (!text) {
      e.Must(PINSCRIBE_E_NULL_ARGUMENT);
    } else if (Inspect(*text).bad_utf8) {
      e.Must(PINSCRIBE_E_INVALID_UTF8);
      kml = text;
    } else {
      std::string body;
      for (size_t i = 0; i < text->size(); ++i) {
        const auto c = static_cast<unsigned char>((*text)[i]);
        if (c == 0xEF && i + 2 < text->size() && (*text)[i + 1] == '\xBF' &&
            ((*text)[i + 2] == '\xBE' || (*text)[i + 2] == '\xBF')) {
          i += 2;  // U+FFFE, U+FFFF
        } else if (c == '-') {
          body += '~';  // "--" may not be in a comment, nor '-' at its end
        } else if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') {
          body += static_cast<char>(c);
        }
      }
      kml = "<!--" + body + "-->";
    }
    Answer(pinscribe_add_raw(w_, Ptr(kml)), e, "raw(" + Quote(kml) + ")");
  }

  void BeginFolder() {
    const Text name = ConsumeText(in_.Byte() & 1);
    Expect e;
    if (stage_ == Stage::kOpened) e.Must(PINSCRIBE_E_OUT_OF_ORDER);
    e.Chars(name);
    if (!Answer(pinscribe_begin_folder(w_, Ptr(name)), e, "begin_folder(" + Quote(name) + ")")) {
      return;
    }
    Node* folder = open_.back()->Add("Folder");
    if (Given(name)) folder->Add("name", *name);
    open_.push_back(folder);
    stage_ = Stage::kBody;
  }

  void EndFolder() {
    Expect e;
    if (open_.size() == 1) e.Must(PINSCRIBE_E_OUT_OF_ORDER);
    if (Answer(pinscribe_end_folder(w_), e, "end_folder()")) open_.pop_back();
  }

  std::unique_ptr<PlacemarkCase> ConsumePlacemark() {
    auto c = std::make_unique<PlacemarkCase>();
    const uint8_t nulls = in_.Byte();       // name, style, description, snippet; when's kind
    const uint8_t altitude = in_.Byte();    // has_altitude, altitude_mode
    const uint8_t data = in_.Byte();        // count, null array
    const uint8_t data_nulls = in_.Byte();  // names, then values, left null
    c->p.has_altitude = std::array{0, 1, -1, 2}[altitude & 3];
    c->p.altitude_mode = std::array{0, 1, 2, -1, 3, 0, 1, 2}[altitude >> 2 & 7];
    c->name = ConsumeText(nulls & 1);
    c->style = ConsumeText(nulls & 2);
    c->description = ConsumeText(nulls & 4);
    c->snippet = ConsumeText(nulls & 8);
    switch (nulls >> 4 & 3) {  // when: a well-formed time, none, any text, empty
      case 0: c->when = ConsumeTime(), c->when_built = true; break;
      case 1: break;
      case 2: c->when = ConsumeText(false); break;
      default: c->when = std::string();
    }
    for (int i = 0; i < ((data & 7) + 1) % 5; ++i) {
      c->data_names.push_back(ConsumeText(data_nulls >> i & 1));
      c->data_values.push_back(ConsumeText(data_nulls >> (4 + i) & 1));
    }
    c->p.longitude = ConsumeNumber(-180, 180);
    c->p.latitude = ConsumeNumber(-90, 90);
    c->p.altitude = ConsumeNumber(-500, 9000);
    c->data_null = !c->data_names.empty() && (data & 0xF0) == 0xF0;
    c->Bind();
    return c;
  }

  Expect PlacemarkFaults(const PlacemarkCase& c) const {
    const pinscribe_placemark& p = c.p;
    Expect e;
    if (stage_ == Stage::kOpened) e.Must(PINSCRIBE_E_OUT_OF_ORDER);
    if (!std::isfinite(p.longitude) || !std::isfinite(p.latitude)) {
      e.Must(PINSCRIBE_E_INVALID_NUMBER);
    } else if (std::fabs(p.longitude) > 180 || std::fabs(p.latitude) > 90) {
      e.Must(PINSCRIBE_E_COORDINATE_RANGE);
    }
    const bool mode_known =
        p.altitude_mode >= PINSCRIBE_CLAMP_TO_GROUND && p.altitude_mode <= PINSCRIBE_ABSOLUTE;
    if (p.has_altitude) {
      if (!std::isfinite(p.altitude)) e.Must(PINSCRIBE_E_INVALID_NUMBER);
      if (!mode_known) e.Must(PINSCRIBE_E_INVALID_ARGUMENT);
    } else {
      // Without an altitude the header leaves open whether these are looked at.
      if (!std::isfinite(p.altitude)) e.May(PINSCRIBE_E_INVALID_NUMBER);
      if (!mode_known) e.May(PINSCRIBE_E_INVALID_ARGUMENT);
    }
    if (Given(c.when) && !c.when_built) {
      if (c.when->find_first_not_of("0123456789-:.TZ+") != std::string::npos) {
        e.Must(PINSCRIBE_E_INVALID_TIME);
      } else {
        e.May(PINSCRIBE_E_INVALID_TIME);
      }
      const TextFaults f = Inspect(*c.when);
      if (f.bad_utf8) e.May(PINSCRIBE_E_INVALID_UTF8);
      if (f.forbidden) e.May(PINSCRIBE_E_FORBIDDEN_CHARACTER);
    }
    for (const Text* t : {&c.name, &c.description, &c.snippet}) e.Chars(*t);
    // The style: an identifier, one after '#', or a URL with a '#' taken as it is.
    if (Given(c.style)) {
      const size_t hash = c.style->find('#');
      if (hash == std::string::npos) {
        e.Id(c.style);
      } else if (hash == 0) {
        e.Chars(c.style);
        e.Id(Text(c.style->substr(1)));
      } else {
        e.Chars(c.style);
      }
    }
    if (c.data_null) {
      e.Must(PINSCRIBE_E_NULL_ARGUMENT);
    } else {
      for (size_t i = 0; i < c.data_names.size(); ++i) {
        if (!c.data_names[i]) {
          e.Must(PINSCRIBE_E_NULL_ARGUMENT);
        } else if (c.data_names[i]->empty()) {
          e.Must(PINSCRIBE_E_INVALID_ARGUMENT);
        }
        e.Chars(c.data_names[i]);
        e.Chars(c.data_values[i]);
      }
    }
    return e;
  }

  std::string Describe(const PlacemarkCase& c) const {
    char numbers[200];
    std::snprintf(numbers, sizeof numbers, "%a, %a, alt %d %a mode %d", c.p.longitude, c.p.latitude,
                  c.p.has_altitude, c.p.altitude, c.p.altitude_mode);
    std::string s = "{" + Quote(c.name) + ", style " + Quote(c.style) + ", " + numbers +
                    ", description " + Quote(c.description) + ", snippet " + Quote(c.snippet) +
                    ", when " + Quote(c.when) + ", data";
    if (c.data_null) s += " null";
    for (size_t i = 0; i < c.data_names.size(); ++i) {
      s += " " + Quote(c.data_names[i]) + "=" + Quote(c.data_values[i]);
    }
    return s + "}";
  }

  void Accepted(const PlacemarkCase& c) {
    const pinscribe_placemark& p = c.p;
    Node* pm = open_.back()->Add("Placemark");
    if (Given(c.name)) pm->Add("name", *c.name);
    if (Given(c.snippet)) pm->Add("Snippet", *c.snippet);
    if (Given(c.description)) pm->Add("description", *c.description);
    if (Given(c.when)) pm->Add("TimeStamp")->Add("when", *c.when);
    if (Given(c.style)) {
      pm->Add("styleUrl", c.style->find('#') == std::string::npos ? "#" + *c.style : *c.style);
    }
    if (!c.data_names.empty()) {
      Node* extended = pm->Add("ExtendedData");
      for (size_t i = 0; i < c.data_names.size(); ++i) {
        Node* d = extended->Add("Data");
        d->attributes.emplace_back("name", *c.data_names[i]);
        d->Add("value", c.data_values[i].value_or(""));
      }
    }
    Node* point = pm->Add("Point");
    if (p.has_altitude && p.altitude_mode == PINSCRIBE_RELATIVE_TO_GROUND) {
      point->Add("altitudeMode", "relativeToGround");
    } else if (p.has_altitude && p.altitude_mode == PINSCRIBE_ABSOLUTE) {
      point->Add("altitudeMode", "absolute");
    }
    // The number text itself is the coordinate fuzzer's; here, that all three arrive.
    const pinscribe::rt::CoordinateFormat format =
        pinscribe::rt::ShortCoordinateFormat(decimals_ == 0 ? 8 : decimals_);
    char text[4 * pinscribe::rt::kCoordinateMax];
    char* end = format(p.longitude, text);
    *end++ = ',';
    end = format(p.latitude, end);
    if (p.has_altitude) {
      *end++ = ',';
      end = format(p.altitude, end);
    }
    point->Add("coordinates", std::string(text, end));
    stage_ = Stage::kBody;
  }

  void Placemark() {
    struct LargerPlacemark {
      pinscribe_placemark p;
      uint64_t newer[2];
    };
    // 0: size 0; 1: too small; 2: larger; 3: this size; 4: null
    const int variant = in_.Byte() % 8;
    const auto c = ConsumePlacemark();
    Expect e;
    if (variant == 4) {
      e.Must(PINSCRIBE_E_NULL_ARGUMENT);
    } else {
      e = PlacemarkFaults(*c);
    }
    if (variant == 1) e.Must(PINSCRIBE_E_INVALID_ARGUMENT);
    LargerPlacemark larger{};
    std::memset(larger.newer, 0xA5, sizeof larger.newer);
    larger.p = c->p;
    // Too small even for the struct of the header before ids.
    larger.p.size = variant == 1   ? offsetof(pinscribe_placemark, id) - 1
                    : variant == 2 ? sizeof larger
                    : variant == 3 ? sizeof(pinscribe_placemark)
                                   : 0;
    const int code = pinscribe_add_placemark(w_, variant == 4 ? nullptr : &larger.p);
    if (Answer(code, e,
               "placemark(size " + std::to_string(larger.p.size) + ", " +
                   (variant == 4 ? "null" : Describe(*c)) + ")")) {
      Accepted(*c);
    }
  }

  void Placemarks() {
    const uint8_t flags = in_.Byte();
    const size_t count = flags & 3;
    const int variant = flags >> 2 & 3;
    const bool null_array = count > 0 && (flags & 0xF0) == 0xF0;
    std::vector<std::unique_ptr<PlacemarkCase>> cases;
    for (size_t i = 0; i < count; ++i) cases.push_back(ConsumePlacemark());
    const size_t size = variant == 0   ? 0
                        : variant == 1 ? sizeof(pinscribe_placemark)
                        : variant == 2 ? sizeof(pinscribe_placemark) + 24
                                       : offsetof(pinscribe_placemark, id) - 8;
    const size_t stride = variant == 2 ? size : sizeof(pinscribe_placemark);
    // Whatever lies between the elements of a larger stride is the host's own.
    std::vector<std::max_align_t> storage(count * stride / sizeof(std::max_align_t) + 1);
    auto* bytes = reinterpret_cast<unsigned char*>(storage.data());
    std::memset(bytes, 0xA5, storage.size() * sizeof(std::max_align_t));
    for (size_t i = 0; i < count; ++i) {
      cases[i]->p.size = size;
      std::memcpy(bytes + i * stride, &cases[i]->p, sizeof(pinscribe_placemark));
    }
    size_t written = 12345;
    const int code = pinscribe_add_placemarks(
        w_, null_array ? nullptr : reinterpret_cast<const pinscribe_placemark*>(bytes), count,
        &written);
    std::string call = "placemarks(size " + std::to_string(size) + (null_array ? ", null" : "");
    for (const auto& c : cases) call += ", " + Describe(*c);
    call += ") written " + std::to_string(written);

    // Only the first that fails is answered for; those before it are in the document.
    Expect e;
    if (count > 0 && null_array) e.Must(PINSCRIBE_E_NULL_ARGUMENT);
    if (count > 0 && variant == 3) e.Must(PINSCRIBE_E_INVALID_ARGUMENT);
    if (e.refuse) {
      Answer(code, e, call);
      if (written != 0) Fault(call + ": refused whole, yet written is not 0");
      return;
    }
    if (written > count || (code == 0) != (written == count)) Fault(call + ": written is wrong");
    for (size_t i = 0; i < written; ++i) {
      if (PlacemarkFaults(*cases[i]).refuse) {
        Fault(call + ": placemark " + std::to_string(i) + " accepted");
      }
      Accepted(*cases[i]);
    }
    if (code != 0) {
      Answer(code, PlacemarkFaults(*cases[written]), call);
    } else {
      Log(call, code);
    }
  }

  void Finish() {
    if (discard_) {
      const int code = pinscribe_discard(w_);
      Log("discard()", code);
      if (code != 0) Fault("discard answered " + std::to_string(code));
      // Written in place, what was written stays; a replacement must leave no trace.
      if (!in_place_ && ReadFile(g_path) != before_) Fault("discard changed the target");
      if (const std::string left = Leftovers(); !left.empty()) Fault("discard left" + left);
      return;
    }
    const int code = pinscribe_close(w_);
    Log("close()", code);
    if (code != 0) Fault("close answered " + std::to_string(code));
    if (const std::string left = Leftovers(); !left.empty()) Fault("close left" + left);
    const Text document = ReadFile(g_path);
    if (!document) Fault("close left no document");

    g_parse_errors.clear();
    xmlDoc* doc = xmlReadMemory(document->data(), static_cast<int>(document->size()), "doc.kml",
                                nullptr, XML_PARSE_NONET);
    if (doc == nullptr || !g_parse_errors.empty()) {
      Fault("not well-formed XML: " + g_parse_errors, document);
    }
    std::string diff;
    if (doc->encoding == nullptr ||
        std::strcmp(reinterpret_cast<const char*>(doc->encoding), "UTF-8") != 0) {
      diff = "the declaration does not say UTF-8";
    } else {
      diff = Diff(xmlDocGetRootElement(doc), kml_, "");
    }
    xmlFreeDoc(doc);
    if (!diff.empty()) Fault(diff, document);
  }

  Input& in_;
  pinscribe_writer* w_ = nullptr;
  bool raw_ = false;
  bool in_place_ = false;
  int decimals_ = 0;  // of the options; 0: 8
  bool discard_ = false;
  bool begin_later_ = false;
  Text before_;  // the target before the writer opened it
  Stage stage_ = Stage::kOpened;
  Node kml_;
  Node* document_;
  std::vector<Node*> open_;  // the document, then each open folder
  std::string trace_;
};

void OnParseError(void*, xmlErrorPtr error) {
  g_parse_errors += error != nullptr && error->message != nullptr ? error->message : "(no message)";
}

xmlParserInputPtr NoEntities(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A replacement syncs its file and folder on every run: keep them in memory if possible.
  const char* base = std::getenv("TMPDIR");
  if (base == nullptr) base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string folder = std::string(base) + "/document_fuzzer.XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    std::perror("document_fuzzer: mkdtemp");
    std::abort();
  }
  g_folder = folder;
  g_path = folder + "/doc.kml";
  std::atexit(RemoveFolder);
  xmlInitParser();
  xmlSetStructuredErrorFunc(nullptr, OnParseError);
  xmlSetExternalEntityLoader(NoEntities);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  Run(in).Go();
  return 0;
}
