/*
 * Tells from an input's first bytes whether to inflate it, read it as it stands or refuse it, and
 * inflates gzip piece by piece. Gunzip pulls compressed bytes from its source into in_ whenever
 * zlib has used up the last block, and z_ carries the position in that block from one read to the
 * next. reset must come before another pass, or leftovers of the last one would be inflated.
 */
#include "table/input_content.h"

#include <new>
#include <string>

#include "errors.h"

namespace cli {
namespace {

struct Magic {
  std::string_view bytes;
  const char* what;
};

// The xz signature gives its length because it ends in a NUL, where a plain C string would stop;
// its literal is split so that the 7 is not taken as part of the hex escape.
constexpr Magic kBinary[] = {
    {"%PDF-", "a PDF document, not a table: export its table as CSV"},
    {"PK\x03\x04", "a ZIP archive (a spreadsheet such as .xlsx or .ods, or a KMZ), not a table: save the sheet as CSV"},
    {std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8),
     "a legacy Office document (such as an .xls workbook), not a table: save the sheet as CSV"},
    {"BZh", "compressed with bzip2: decompress it first (bunzip2), or pipe it in (bzcat FILE | pinscribe)"},
    {std::string_view("\xFD" "7zXZ\x00", 6), "compressed with xz: decompress it first, or pipe it in (xzcat FILE | pinscribe)"},
    {"\x28\xB5\x2F\xFD", "compressed with zstd: decompress it first, or pipe it in (zstdcat FILE | pinscribe)"},
    {"7z\xBC\xAF\x27\x1C", "a 7-Zip archive, not a table: unpack it first"},
    {"SQLite f", "an SQLite database, not a table: export a table as CSV"},
    {"\x89PNG", "a PNG image, not a table"},
    {"\xFF\xD8\xFF", "a JPEG image, not a table"},
};

}  // namespace

bool sniff_gzip(std::string_view head, bool text_is_utf8) {
  if (head.size() >= 2 && head[0] == '\x1F' && head[1] == '\x8B') return true;
  for (const Magic& magic : kBinary)
    if (head.substr(0, magic.bytes.size()) == magic.bytes) throw InputError(0, std::string("the input is ") + magic.what);
  // UTF-16's marks, and UTF-32's (FF FE 00 00 begins as UTF-16LE's): the reader converts these.
  const bool utf16 = head.size() >= 2 && ((head[0] == '\xFF' && head[1] == '\xFE') || (head[0] == '\xFE' && head[1] == '\xFF'));
  // The big-endian mark itself starts with two NULs, so it must be recognised before the NUL test
  // below. A head under four bytes never equals it.
  const bool utf32 = head.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4);
  if (text_is_utf8 && !utf16 && !utf32 && head.find('\0') != std::string_view::npos)
    throw InputError(0, "the input is binary data (it holds NUL bytes), not a table; for UTF-16 without a "
                        "byte-order mark, give --encoding UTF-16LE or UTF-16BE");
  return false;
}

Gunzip::Gunzip() : in_(65536) {
  // 16 + the largest window: gzip's wrapper, not zlib's.
  if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
}

Gunzip::~Gunzip() { inflateEnd(&z_); }

void Gunzip::reset() {
  inflateReset(&z_);
  // inflateReset leaves the input fields alone, so unread bytes of the last pass are dropped here.
  z_.avail_in = 0;
  ended_ = false;
}

size_t Gunzip::read(const Source& source, char* out, size_t capacity) {
  z_.next_out = reinterpret_cast<Bytef*>(out);
  z_.avail_out = static_cast<uInt>(capacity);
  // inflate can use up input, such as a gzip header, without giving any text. Going on until some
  // output exists means that a return of 0 can only be the end, never a pause.
  while (!ended_ && z_.avail_out == capacity) {
    if (z_.avail_in == 0) {
      const size_t n = source(in_.data(), in_.size());
      if (n == 0) throw InputError(0, "the gzip-compressed input is cut short: it ends inside its stream");
      z_.next_in = reinterpret_cast<Bytef*>(in_.data());
      z_.avail_in = static_cast<uInt>(n);
    }
    const int result = inflate(&z_, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      // Another member may follow, as `cat a.gz b.gz` makes.
      if (z_.avail_in == 0) {
        // A member can end exactly where the block does, so the source is asked once more before
        // the stream is taken as finished; here, unlike inside a member, 0 bytes are no error.
        const size_t n = source(in_.data(), in_.size());
        z_.next_in = reinterpret_cast<Bytef*>(in_.data());
        z_.avail_in = static_cast<uInt>(n);
      }
      if (z_.avail_in == 0) {
        ended_ = true;
      } else {
        // The bytes left in the block begin the next member and must outlive the reset. If they
        // are not gzip, a later inflate reports damaged data.
        Bytef* next = z_.next_in;
        const uInt left = z_.avail_in;
        inflateReset(&z_);
        z_.next_in = next;
        z_.avail_in = left;
      }
    } else if (result == Z_MEM_ERROR) {
      throw std::bad_alloc();
    } else if (result != Z_OK && result != Z_BUF_ERROR) {
      throw InputError(0, std::string("the gzip-compressed input cannot be read: ") +
                              (z_.msg ? z_.msg : "damaged data"));
    }
  }
  return capacity - z_.avail_out;
}

}  // namespace cli
