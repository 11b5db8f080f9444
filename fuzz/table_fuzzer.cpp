// A random table under random options, through the command's table reader and row rules:
// each run ends in a clear error (InputError, UsageError) or in points that the C API
// writes without a refusal, and the record counter agrees with the reader. A refusal would be a row the command let through that the
// document cannot hold; anything else thrown, or any sanitizer report, is a crash.
#include <pinscribe/writer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "errors.h"
#include "output/spool.h"
#include "points/rows.h"
#include "status.h"
#include "styling/styles.h"
#include "table/columns.h"
#include "table/table_reader.h"

namespace {

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "table_fuzzer: %s\n", what);
  std::abort();
}

// Every row as the reader gives it, and whether the table read to its end.
struct Reading {
  std::vector<std::pair<long, std::vector<std::string>>> rows;
  bool whole = false;
};

Reading ReadAll(const uint8_t* data, size_t size, char delimiter, size_t piece, bool whitespace = false) {
  Reading out;
  try {
    cli::TableReader reader(
        delimiter, "", [&](const std::vector<std::string>& header) { out.rows.push_back({1, header}); },
        [&](const cli::Row& row) {
          out.rows.push_back({row.line, std::vector<std::string>(row.cells.begin(), row.cells.begin() + row.count)});
        });
    if (whitespace) reader.skip_comments('#'), reader.split_on_whitespace();
    for (size_t at = 0; at < size; at += piece)
      reader.feed(reinterpret_cast<const char*>(data) + at, std::min(piece, size - at));
    reader.finish();
    out.whole = true;
  } catch (const cli::InputError&) {
  }
  return out;
}

// The table cut at a line end past `at` where the reader stands at a record's start, the
// rest read by a second reader that carries on from there: what reading rows ahead on
// threads does at every chunk. Not cut where the reader does not stand so.
Reading ReadCut(const uint8_t* data, size_t size, char delimiter, size_t at) {
  Reading out;
  auto on_row = [&](const cli::Row& row) {
    out.rows.push_back({row.line, std::vector<std::string>(row.cells.begin(), row.cells.begin() + row.count)});
  };
  try {
    const char* text = reinterpret_cast<const char*>(data);
    cli::TableReader first(delimiter, "", [&](const std::vector<std::string>& header) { out.rows.push_back({1, header}); },
                           on_row);
    const char* end = at < size ? static_cast<const char*>(std::memchr(text + at, '\n', size - at)) : nullptr;
    const size_t cut = end ? static_cast<size_t>(end - text) + 1 : size;
    first.feed(text, cut);
    if (!first.header_done() || !first.at_record_start()) {
      first.feed(text + cut, size - cut);
      first.finish();
    } else {
      cli::TableReader rest(first.delimiter(), "", nullptr, on_row);
      rest.continue_rows(first.header(), first.line());
      rest.feed(text + cut, size - cut);
      rest.finish();
    }
    out.whole = true;
  } catch (const cli::InputError&) {
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // Three bytes of options, then the table, fed in pieces of a size the options pick.
  const uint8_t flags = data[0];
  const char delimiters[] = {',', ';', '\t', '|'};
  const size_t piece = 1 + data[1] % 64;
  const uint8_t mode = data[2];
  data += 3, size -= 3;

  cli::Reading reading;
  reading.delimiter = delimiters[flags & 3];
  reading.classic = flags & 4;
  cli::RowOptions options;
  options.decimal_comma = flags & 8;
  options.data = (flags & 16) ? "none" : "all";
  if (flags & 32) options.balloon = "{name}: {lat} {{x}}";
  if (flags & 64) options.folder_column = "name";
  if (flags & 128) options.colour_by = "lat";

  // Lines without quotes are split apart from the CSV parser when they come whole; a byte
  // at a time, every line goes through the parser. Both must read the same table.
  {
    Reading whole = ReadAll(data, size, delimiters[flags & 3], size);
    Reading bytes = ReadAll(data, size, delimiters[flags & 3], 1);
    Require(whole.whole == bytes.whole, "the table reads to its end only in pieces of one size");
    if (whole.whole) Require(whole.rows == bytes.rows, "the table reads differently in pieces of another size");
    Reading cut = ReadCut(data, size, delimiters[flags & 3], piece * 3);
    Require(whole.whole == cut.whole, "the table reads to its end only when not cut at a record's start");
    if (whole.whole) Require(whole.rows == cut.rows, "the table reads differently when cut at a record's start");
    // Cells separated by runs of spaces: the same table in pieces of any size too.
    Reading spaced = ReadAll(data, size, '\t', size, true);
    Reading spaced_bytes = ReadAll(data, size, '\t', 1, true);
    Require(spaced.whole == spaced_bytes.whole, "a whitespace table reads to its end only in pieces of one size");
    if (spaced.whole) Require(spaced.rows == spaced_bytes.rows, "a whitespace table reads differently in pieces");
  }

  // The record counter, which stands in for a first pass, must count what the reader
  // reads in any table it reads without error.
  cli::RecordCounter counter(reading.delimiter);
  counter.feed(reinterpret_cast<const char*>(data), size);
  const uint64_t counted = counter.finish();
  uint64_t records = 0;
  bool header = false;
  const bool utf16 = size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF));

  pinscribe_writer* writer = nullptr;
  Require(pinscribe_open(&writer, "/dev/null", nullptr) == 0, "cannot open /dev/null");
  Require(pinscribe_document(writer, "fuzz", nullptr, 0) == 0, "document refused");
  // Each point the rules let through, set aside and given back by a spool whose memory
  // holds a few of them only.
  std::vector<std::string> added[2];
  auto shown = [](const cli::Point& p, std::string_view tail) {
    std::string s = std::string(p.name) + '\0' + p.name_xml + '\0' + std::to_string(p.longitude) + ',' +
                    std::to_string(p.latitude) + '\0' + (p.description ? p.description : "(none)") + '\0';
    for (const auto& [name, value] : p.data) s += std::string(name) + '=' + value + '\0';
    return s + std::string(tail);
  };
  try {
    cli::Styles styles({{1, 0xFF0000}}, 0);
    cli::RowRules rules;
    cli::Point point;
    cli::FolderSpools spools(rules, false, -1, size % 97);
    cli::TableReader reader(
        reading.delimiter, (mode & 1) ? "latin1" : "",
        [&](const std::vector<std::string>& cells) {
          header = true;
          rules = cli::make_rules(cli::find_columns(cells, reading.columns, reading.classic), options,
                                  styles, reading.classic);
        },
        [&](const cli::Row& row) {
          ++records;
          if (cli::read_point(row, rules, point)) return;
          Require(std::isfinite(point.longitude) && std::fabs(point.longitude) <= 180, "longitude");
          Require(std::isfinite(point.latitude) && std::fabs(point.latitude) <= 90, "latitude");
          std::vector<pinscribe_data> items;
          for (const auto& [name, value] : point.data) items.push_back({name, value});
          pinscribe_placemark p{};
          p.name = point.name;
          p.style = point.style_id ? point.style_id->c_str() : styles.default_id().c_str();
          p.longitude = point.longitude;
          p.latitude = point.latitude;
          p.has_altitude = point.has_altitude;
          p.altitude = point.altitude;
          p.description = point.description;
          p.when = point.when;
          p.data = items.data();
          p.data_count = items.size();
          const int code = pinscribe_add_placemark(writer, &p);
          if (code != 0) std::fprintf(stderr, "refused: %s\n", pinscribe_strerror(code));
          Require(code == 0, "the C API refused a row the rules let through");
          const std::string tail(records % 3, '\0');
          if (mode & 2) spools.add(records % 2, point, tail), added[records % 2].push_back(shown(point, tail));
        });
    for (size_t at = 0; at < size; at += piece) reader.feed(reinterpret_cast<const char*>(data) + at, std::min(piece, size - at));
    reader.finish();
    cli::Status status(true, false, 0);
    for (size_t folder : {0, 1}) {
      size_t i = 0;
      spools.write_pass(folder, status, 0, [&](const cli::Point& p, std::string_view tail) {
        Require(i < added[folder].size(), "a spool gives back more points");
        Require(shown(p, tail) == added[folder][i++], "a spool gives back another point");
      });
      Require(i == added[folder].size(), "a spool gives back fewer points");
    }
    // A first line "sep=;" is the reader's to drop: the command does not count such a table.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool sep_line = text.rfind("sep=", 0) == 0 || text.rfind("\xEF\xBB\xBFsep=", 0) == 0;
    if (header && !(mode & 1) && !utf16 && !sep_line) Require(counted == records + 1, "the record counter miscounts");
  } catch (const cli::InputError&) {
  } catch (const cli::UsageError&) {
  }
  pinscribe_discard(writer);
  return 0;
}
