/*
 * Writes the document behind one interface, Document, with two implementations here: ApiDocument
 * on the library's C API and ClassicDocument on its older operations. open_document picks one from
 * the setup, or hands over to the pyramid's writer. The header, styles, schemas, folders and
 * placemarks go straight through to the library as they are called, and close() is what completes
 * the output; an object destroyed before that drops it. ApiDocument can also hand out an ApiBatch,
 * which collects placemarks apart and appends them to the same writer later. command_style and
 * command_placemark fill the library's structs with borrowed pointers, and failures of the library
 * reach the caller as IoError.
 */
#include "output/document.h"

#include <pinscribe/pinscribe.h>
#include <pinscribe/writer.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "errors.h"
#include "output/marks.h"
#include "output/output.h"
#include "styling/styles.h"
#include "system.h"
#include "text.h"

namespace cli {
namespace {

std::string status_text(int code) {
  // The library's list explains its own codes; any other is the system's error number.
  const char* text = pinscribe_strerror(code);
  // INT_MIN serves as a code the library does not list, so its answer is the text for unknown
  // codes. The comparison is of addresses, not of characters, and relies on that text being one
  // fixed string.
  if (text == pinscribe_strerror(INT_MIN)) text = std::strerror(code);
  return text;
}

// Through a symbolic link the file it points to is replaced and the link kept.
std::string resolved(const std::string& path) {
  // /dev/stdout and the like name a descriptor, which the library writes in place.
  if (path.empty() || path.rfind("/dev/", 0) == 0) return path;
  return sys::resolved(path);
}

// --typed-data: the schema of the folder open, and the bool fields, written 1 or 0.
struct TypedData {
  // Turned on by schema(); until then apply() leaves placemarks as they are.
  bool on = false;
  std::string schema = kSchemaId;
  std::vector<std::string> bool_fields;

  // Called after command_placemark, with the same data that `p` points to, so values changed here
  // are the ones written. In a bool field "true" becomes "1", any other value "0", and a null
  // stays null. `p` then borrows this object's schema string, so the object must outlive the call
  // that adds the placemark.
  void apply(pinscribe_placemark& p, std::vector<pinscribe_data>& data) const {
    if (!on) return;
    p.schema = schema.c_str();
    // KML's bool is 1 or 0 too, which is what GIS readers take.
    for (pinscribe_data& d : data)
      for (const std::string& name : bool_fields)
        if (name == d.name && d.value) d.value = std::strcmp(d.value, "true") == 0 ? "1" : "0";
  }
};

// A batch of the C API's for the folder open: the placemarks of points that need nothing
// of the document's thread (no file to pack, no icon of their own), as ApiDocument's.
class ApiBatch final : public PlacemarkBatch {
 public:
  // The setup, the typed-data state and the style function are the batch's own copies, and add()
  // fills only its own buffers, so collecting points does not touch the document's changing state.
  // The writer is the one thing shared.
  ApiBatch(pinscribe_writer* writer, const DocumentSetup& setup, const TypedData& typed, std::string name,
           Document::StyleOf style)
      : writer_(writer), setup_(setup), typed_(typed), name_(std::move(name)), style_(std::move(style)) {
    check(pinscribe_batch_open(writer_, &batch_));
  }
  ~ApiBatch() override { pinscribe_batch_free(batch_); }

  bool add(const Point& point, std::string_view tail) override {
    // These points need PlacemarkMarks, which belongs to the document. The refusal comes before
    // anything is added, so the batch is unchanged and the caller can give the point to
    // placemark() instead. A shape category matters only when the setup asks for shapes.
    if (point.icon || point.photo || point.heading || (point.shape_category && setup_.shapes)) return false;
    // The placemark keeps a pointer into this string, so it has to live until the point has been
    // added.
    const std::string& style = style_(point, tail);
    pinscribe_placemark p = command_placemark(setup_, point, style, data_, shown_);
    typed_.apply(p, data_);
    check(pinscribe_batch_add_placemark(batch_, &p));
    return true;
  }
  // Takes a range and not the whole batch, so a point that add() refused can be written by
  // placemark() between two ranges and the order of the rows is kept.
  void append(size_t first, size_t count) override { check(pinscribe_add_batch(writer_, batch_, first, count)); }
  void clear() override { check(pinscribe_batch_clear(batch_)); }

 private:
  void check(int code) const {
    if (code != 0) throw_library_error(name_, code);
  }

  pinscribe_writer* writer_;
  pinscribe_batch* batch_ = nullptr;
  DocumentSetup setup_;
  TypedData typed_;
  std::string name_;
  Document::StyleOf style_;
  // Reused from point to point to save allocations. The placemark points into both, so each one
  // has to be added before the next is built.
  std::vector<pinscribe_data> data_;
  std::vector<const char*> shown_;
};

class ApiDocument final : public Document {
 public:
  explicit ApiDocument(const DocumentSetup& setup) : setup_(setup), name_(output_name(setup.path)) {
    target_ = resolved(setup.path);
    // Read before the library opens its output, because the file that carries these permissions is
    // about to be replaced. Standard output and /dev/ paths are not replaced and have none to
    // keep.
    if (!target_.empty() && target_.rfind("/dev/", 0) != 0) mode_ = sys::permissions(target_);
    pinscribe_options options{};
    options.size = sizeof options;
    // A file is written by the library's thread: the rows' own thread makes no write(2).
    options.flags = PINSCRIBE_WRITE_BEHIND | (setup.kmz ? PINSCRIBE_KMZ : 0) |
                    (setup.view_later ? PINSCRIBE_VIEW_LATER : 0) | (setup.compact ? PINSCRIBE_COMPACT : 0);
    options.decimals = setup.decimals;
    options.level = setup.kmz_level;
    // The command makes its KML at about a third of the library's pace, so eight deflate
    // workers keep up; more only take cores from the rows read ahead.
    options.threads = std::clamp(sys::usable_cores(), 1u, 8u);
    const int code = pinscribe_open(&writer_, target_.c_str(), &options);
    // The library's word for a named descriptor that is not open is standard output's.
    if (code == PINSCRIBE_E_NO_STD_OUTPUT && !target_.empty())
      throw IoError(name_ + ": no such open file descriptor (error code " + std::to_string(code) + ")");
    check(code);
    // Asks about the name as well as the flag, since a name ending in .kmz makes a KMZ without
    // --kmz. For plain KML pack_ stays empty. The function keeps `this`, so the document must stay
    // at one address.
    if (writes_kmz(setup))
      pack_ = [this](const std::string& entry, const std::string& path, const std::string& bytes) {
        // An empty path means that the contents are in `bytes`; otherwise the library reads the
        // file at that path.
        check(path.empty() ? pinscribe_add_entry(writer_, entry.c_str(), bytes.data(), bytes.size())
                           : pinscribe_add_file(writer_, entry.c_str(), path.c_str()));
      };
    // Has to follow the assignment of pack_, which is handed over here.
    marks_ = std::make_unique<PlacemarkMarks>(setup.shapes, setup.files_folder, pack_);
    // --icon's file, packed once for every style.
    if (!setup_.icon.empty()) setup_.icon = marks_->reference(setup_.icon, false);
  }
  // close() leaves writer_ null, so a writer is dropped here only when the document was never
  // finished, as after an exception.
  ~ApiDocument() override { pinscribe_discard(writer_); }

  void begin(const std::string& name, const std::string& description) override {
    check(pinscribe_document(writer_, name.c_str(), description.c_str(), 1));
  }

  void look_at(double west, double south, double east, double north) override {
    check(pinscribe_look_at(writer_, west, south, east, north));
  }

  void style(int32_t number, uint32_t rgb, double icon_scale, const std::string& suffix) override {
    // The suffix sets apart variants of one numbered style. The string needs a name of its own
    // because the style struct only points to it.
    const std::string id = style_id(number) + suffix;
    const pinscribe_style style = command_style(setup_, id, rgb, icon_scale);
    check(pinscribe_add_style(writer_, &style));
    // Told the colour and scale that command_style settled on, not the arguments, in which a scale
    // of 0 means the default. They are filed under the map's id, the one placemarks refer to.
    marks_->style(style_map_id(number) + suffix, style.icon_color, style.icon_scale);
    // The normal and the highlighted state name the same style, so a placemark looks no different
    // under the pointer.
    check(pinscribe_add_style_map(writer_, (style_map_id(number) + suffix).c_str(), id.c_str(), id.c_str()));
  }

  void begin_folder(const std::string& name) override {
    check(pinscribe_begin_folder(writer_, name.c_str()));
    // Folders take schemas by their position: the first gets kSchemaId, the second the same with
    // "-2", the third "-3". They must therefore be opened in the order of the list given to
    // schema().
    typed_.schema = schema_id(folders_++);
  }
  void end_folder() override { check(pinscribe_end_folder(writer_)); }

  void placemark(const Point& point, const std::string& style) override {
    pinscribe_placemark p = command_placemark(setup_, point, style, data_, shown_);
    // Adjusts the placemark for its icon, photo, heading or shape before it is written. From
    // command_placemark to the final call `p` points into data_ and shown_, so neither may be
    // refilled in between.
    marks_->apply(point, style, p);
    typed_.apply(p, data_);
    check(pinscribe_add_placemark(writer_, &p));
  }

  std::unique_ptr<PlacemarkBatch> batch(StyleOf style) override;

  void add_entry(const std::string& name, const std::string& bytes) override {
    check(pinscribe_add_entry(writer_, name.c_str(), bytes.data(), bytes.size()));
  }

  void schema(const std::vector<Field>& fields, const std::vector<std::string>& folders) override {
    // The entries borrow the strings of `fields`, which outlives the calls below. An empty display
    // name is passed as null, meaning there is none.
    std::vector<pinscribe_field> given;
    for (const Field& f : fields) {
      given.push_back({f.name.c_str(), f.type.c_str(), f.display_name.empty() ? nullptr : f.display_name.c_str()});
      // Remembered so that TypedData::apply can turn these values into 1 or 0.
      if (f.type == "bool") typed_.bool_fields.push_back(f.name);
    }
    // Each folder gets a schema of its own with the same fields, under the id that begin_folder
    // will work out for the same position.
    for (size_t k = 0; k < folders.size(); ++k) {
      const std::string id = schema_id(k);
      pinscribe_schema schema{sizeof schema, id.c_str(), folders[k].c_str(), given.data(), given.size()};
      check(pinscribe_add_schema(writer_, &schema));
    }
    // From here on placemarks are typed. A batch made earlier holds a copy from before this and
    // would not be.
    typed_.on = true;
  }

  void screen_overlay(const std::string& name, const std::string& href, double x, double y) override {
    pinscribe_screen_overlay overlay{sizeof overlay, name.c_str(), href.c_str(), x, y, 0, 0};
    check(pinscribe_add_screen_overlay(writer_, &overlay));
  }

  void begin_line(const std::string& name, const std::string& style, bool track, bool has_altitude) override {
    pinscribe_placemark head{};
    head.size = sizeof head;
    head.name = name.c_str();
    head.style = style.c_str();
    head.has_altitude = has_altitude;
    // The same rule as in command_placemark: a mode without an altitude would have nothing to
    // apply to, so it is left at 0.
    head.altitude_mode = has_altitude ? setup_.altitude_mode : 0;
    check(pinscribe_begin_line(writer_, &head, track ? PINSCRIBE_LINE_TRACK : PINSCRIBE_LINE_STRING));
  }
  void line_point(double longitude, double latitude, double altitude, const char* when) override {
    check(pinscribe_line_point(writer_, longitude, latitude, altitude, when));
  }
  void end_line() override { check(pinscribe_end_line(writer_)); }

  void network_link(const std::string& name, const std::string& href, uint64_t seconds) override {
    // A line at a level as the library lays out its own blocks; compact: the link one line.
    const auto line = [&](size_t level, const std::string& text, const char* end = "\n") {
      // Two spaces for each level: level 2 starts with four spaces and ends with a newline. In
      // compact form both are left out, so the pieces join into one line.
      return setup_.compact ? text : std::string(2 * level, ' ') + text + end;
    };
    // The block goes to the library as raw KML, so the name and the address are escaped here, and
    // an error names the option or text it came from. onInterval with a number of seconds makes
    // the viewer fetch the linked file again each time they have passed.
    const std::string kml = line(2, "<NetworkLink>") +
                            line(3, "<name>" + xml_text_or_throw(name, "the document's name") + "</name>") +
                            line(3, "<Link>") + line(4, "<href>" + xml_text_or_throw(href, "-o") + "</href>") +
                            line(4, "<refreshMode>onInterval</refreshMode>") +
                            line(4, "<refreshInterval>" + std::to_string(seconds) + "</refreshInterval>") +
                            line(3, "</Link>") + line(2, "</NetworkLink>", "");
    check(pinscribe_add_raw(writer_, kml.c_str()));
  }

  void close() override {
    // The member is emptied before the library is called: if closing fails, check() throws and the
    // destructor must not discard a writer that has already been given up.
    pinscribe_writer* writer = std::exchange(writer_, nullptr);
    check(pinscribe_close(writer));
    // The library's new file has a new file's mode; an earlier file's is kept.
    if (mode_) sys::set_permissions(target_, *mode_);
  }

 private:
  void check(int code) const {
    if (code != 0) throw_library_error(name_, code);
  }

  DocumentSetup setup_;
  std::string name_;
  std::string target_;
  // Empty when there is no earlier file whose permissions should be kept.
  std::optional<unsigned> mode_;
  pinscribe_writer* writer_ = nullptr;
  std::vector<pinscribe_data> data_;
  std::vector<const char*> shown_;  // the data's display names
  // --typed-data: the id of the k-th folder's schema, and what the placemarks take of it.
  static std::string schema_id(size_t k) { return k == 0 ? kSchemaId : kSchemaId + ("-" + std::to_string(k + 1)); }
  TypedData typed_;
  size_t folders_ = 0;
  PackFile pack_;  // null for KML
  std::unique_ptr<PlacemarkMarks> marks_;
};

std::unique_ptr<PlacemarkBatch> ApiDocument::batch(StyleOf style) {
  // Called with a folder open: the copy of typed_ carries that folder's schema id, so a batch made
  // in one folder would go on naming its schema in the next.
  return std::make_unique<ApiBatch>(writer_, setup_, typed_, name_, std::move(style));
}

// These operations take no handle, so they act on the one file the library has open, and this
// object adds only the temporary file and the errors.
class ClassicDocument final : public Document {
 public:
  // "/dev/stdout" is the channel's standard output: opened by name it would be emptied.
  explicit ClassicDocument(const DocumentSetup& setup)
      : output_(setup.path == "/dev/stdout" ? std::string() : setup.path) {
    guard([&] { MakeKMLFileBegin(output_.library_path()); });
  }

  void begin(const std::string& name, const std::string& description) override {
    // The operations are given text already escaped as XML. The conversion stays outside guard()
    // because its failure concerns the user's text, not the output.
    std::string xml_name = xml_text_or_throw(name, "the document's name (name it with --name)");
    std::string xml_description = xml_text_or_throw(description, "--description");
    guard([&] { MakeKMLHeader(xml_name.c_str(), xml_description.c_str()); });
  }
  void style(int32_t number, uint32_t rgb, double, const std::string&) override {
    // Swaps red and blue and keeps green: 0xFF8000 becomes 0x0080FF. The scale and the suffix have
    // no counterpart in this operation and are ignored.
    guard([&] { MakeKMLStyle(number, ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16)); });
  }
  void begin_folder(const std::string& name) override {
    std::string xml = xml_text_or_throw(name, "--folder");
    guard([&] { MakeKMLDataBegin(xml.c_str()); });
  }
  void end_folder() override {}  // the one folder ends with the document
  void placemark(const Point& point, const std::string& style) override {
    // name_xml is the escaped form of the name, unlike the plain name that command_placemark
    // passes on.
    guard([&] { MakeKMLPoint(point.name_xml.c_str(), style.c_str(), point.longitude, point.latitude); });
  }
  void close() override {
    // If ending the file throws, commit() is not reached, an earlier file stays as it was, and
    // Output's destructor removes the temporary one.
    guard([&] {
      MakeKMLDataEnd();
      MakeKMLFileEnd();
    });
    output_.commit();
  }

 private:
  // Turns the library's exception into an IoError that names the output, not the temporary file;
  // any other exception passes through unchanged.
  template <typename F>
  void guard(F f) {
    try {
      f();
    } catch (const pinscribe::EInOutError& e) {
      throw IoError(output_.name() + ": " + e.what() + " (error code " + std::to_string(e.code()) + ": " +
                    status_text(e.code()) + ")");
    }
  }

  Output output_;
};

}  // namespace

// What a Document does unless it overrides these: ClassicDocument does not, so a feature it cannot
// write ends in an error instead of being dropped silently.
void Document::add_entry(const std::string&, const std::string&) { throw IoError("this output holds no files"); }
void Document::schema(const std::vector<Field>&, const std::vector<std::string>&) { throw IoError("this output has no typed data"); }
void Document::screen_overlay(const std::string&, const std::string&, double, double) {
  throw IoError("this output has no screen overlays");
}
void Document::begin_line(const std::string&, const std::string&, bool, bool) { throw IoError("this output has no paths"); }
void Document::line_point(double, double, double, const char*) { throw IoError("this output has no paths"); }
void Document::end_line() { throw IoError("this output has no paths"); }
void Document::network_link(const std::string&, const std::string&, uint64_t) {
  throw IoError("this output has no links");
}

// Does not return, so code after a check() can count on the library call having succeeded.
void throw_library_error(const std::string& output_name, int code) {
  throw IoError(output_name + ": " + status_text(code) + " (error code " + std::to_string(code) + ")");
}

// The result points to `id` and to the setup's icon, so neither may change or go away before the
// style has been added.
pinscribe_style command_style(const DocumentSetup& setup, const std::string& id, uint32_t rgb, double icon_scale) {
  pinscribe_style style{};
  style.size = sizeof style;
  style.id = id.c_str();
  style.icon_color = kml_colour(rgb);
  // A scale given for this style comes first, then the setup's, then 0.5. With 0 and a setup of
  // 1.2 the result is 1.2; with both at 0 it is 0.5.
  style.icon_scale = icon_scale > 0 ? icon_scale : setup.icon_scale > 0 ? setup.icon_scale : 0.5;
  style.icon_href = setup.icon.c_str();
  style.label_scale = setup.label_scale.value_or(0);
  // Tells a label scale of 0, which is a real choice, from none given, which leaves 0 in the field
  // as well.
  style.has_label_scale = setup.label_scale.has_value();
  if (setup.line_width > 0) {
    style.line_width = setup.line_width;
    // KML colours begin with the opacity, so a colour of 0 would draw an invisible line; opaque
    // white is used in its place.
    style.line_color = style.icon_color != 0 ? style.icon_color : 0xFFFFFFFF;
  }
  return style;
}

// Fills a struct that owns nothing: its pointers lead into the point, the style, `data` and
// `shown`, which must stay unchanged until the library has taken the placemark.
pinscribe_placemark command_placemark(const DocumentSetup& setup, const Point& point, const std::string& style,
                                      std::vector<pinscribe_data>& data, std::vector<const char*>& shown) {
  data.clear();
  for (const auto& [name, value] : point.data) data.push_back({name, value});
  shown.clear();
  // `shown` runs parallel to `data`, with a null where a column has no display name, so that the
  // two keep the same length and order.
  if (const auto* names = point.display_names)
    for (size_t i = 0; i < point.data.size(); ++i) {
      // A value without a known column gets names->size(), one past the last, which the test below
      // turns into a null. With four names, columns 2 and 5 give the third name, if it is not
      // empty, and a null.
      const size_t column = i < point.data_column.size() ? point.data_column[i] : names->size();
      shown.push_back(column < names->size() && !(*names)[column].empty() ? (*names)[column].c_str() : nullptr);
    }
  pinscribe_placemark p{};
  p.size = sizeof p;
  p.name = point.name;
  p.style = style.c_str();
  p.longitude = point.longitude;
  p.latitude = point.latitude;
  p.has_altitude = point.has_altitude;
  p.altitude = point.altitude;
  p.altitude_mode = point.has_altitude ? setup.altitude_mode : 0;
  p.description = point.description;
  p.when = point.when;
  p.time_begin = point.time_begin;
  p.time_end = point.time_end;
  // An extruded line runs from the point down to the ground, so it is asked for only where the
  // point has an altitude.
  p.extrude = setup.extrude && point.has_altitude;
  p.id = point.id;
  // Taken once the vector is complete, since adding an element could move its storage.
  p.data = data.data();
  p.data_count = data.size();
  p.data_display_names = point.display_names ? shown.data() : nullptr;
  return p;
}

bool output_is_replaced(const std::string& output) {
  struct stat st {};
  if (output.empty() || output.rfind("/dev/", 0) == 0) return false;
  // A missing file counts as replaced, because the finished one will be put there. Any other
  // failure of stat, such as a folder that may not be searched, does not. Of what exists, only a
  // regular file is replaced; a pipe or a device is written in place.
  return ::stat(output.c_str(), &st) != 0 ? errno == ENOENT : S_ISREG(st.st_mode);
}

std::string output_name(const std::string& path) { return path.empty() ? "standard output" : path; }

bool writes_kmz(const DocumentSetup& setup) {
  const std::string& path = setup.path;
  // Lowers ASCII letters alone, whatever the locale, so "MAP.KMZ" counts. The length test guards
  // the four indexes from the end, and a name that is just ".kmz" passes.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const bool named = path.size() >= 4 && lower(path[path.size() - 4]) == '.' && lower(path[path.size() - 3]) == 'k' &&
                     lower(path[path.size() - 2]) == 'm' && lower(path[path.size() - 1]) == 'z';
  return setup.kmz || named;
}

std::unique_ptr<Document> open_document(const DocumentSetup& setup) {
  // Tested first, so a cap on the number of points goes to the pyramid's writer even when no
  // pyramid was asked for.
  if (setup.pyramid || setup.max_points > 0) return open_pyramid_document(setup);
  if (setup.classic) return std::make_unique<ClassicDocument>(setup);
  return std::make_unique<ApiDocument>(setup);
}

}  // namespace cli
