// What other programs make of our documents: xmllint against the OGC KML 2.2 schema,
// GDAL's two KML drivers, and the Python readers beside this file. Every test of the
// writers hands each document it makes to ExpectValid.
#ifndef PINSCRIBE_TESTS_READERS_KML_CHECK_H
#define PINSCRIBE_TESTS_READERS_KML_CHECK_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace kml_check {

struct Output {
  int status;  // the command's exit status, or -1 if it did not exit
  std::string text;
};

// Runs command with sh; its standard error joins its standard output.
inline Output Run(const std::string& command) {
  Output out{-1, ""};
  FILE* pipe = popen(("{ " + command + " ; } 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.text.append(buffer, n);
  const int status = pclose(pipe);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// path as one shell word.
inline std::string Quote(const std::string& path) {
  std::string out = "'";
  for (char c : path) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

inline std::string SchemaDir() { return PINSCRIBE_SCHEMA_DIR; }

inline bool HaveSchema() {
  struct stat st;
  return stat((SchemaDir() + "/ogckml22.xsd").c_str(), &st) == 0;
}

inline bool IsKmz(const std::string& path) {
  return path.size() >= 4 && (path.compare(path.size() - 4, 4, ".kmz") == 0 ||
                              path.compare(path.size() - 4, 4, ".KMZ") == 0);
}

// The document itself: a .kmz's doc.kml, taken out beside it.
inline std::string KmlOf(const std::string& path) {
  if (!IsKmz(path)) return path;
  const std::string kml = path + ".doc.kml";
  const Output out = Run("unzip -p " + Quote(path) + " doc.kml > " + Quote(kml));
  EXPECT_EQ(out.status, 0) << "unzip could not take doc.kml out of " << path << ":\n" << out.text;
  return kml;
}

// Well-formed XML, and valid against the OGC KML 2.2 schema; where the schema is not
// there, the test still checks everything else and is reported as skipped.
inline void ExpectValid(const std::vector<std::string>& paths) {
  std::string files;
  for (const std::string& path : paths) files += " " + Quote(KmlOf(path));
  const Output well_formed = Run("xmllint --noout" + files);
  EXPECT_EQ(well_formed.status, 0) << "not well-formed:\n" << well_formed.text;
  if (!HaveSchema()) {
    GTEST_SKIP() << "no KML schema at " << SchemaDir() << ": documents not validated";
  }
  const Output valid = Run("XML_CATALOG_FILES=" + Quote(SchemaDir() + "/catalog.xml") +
                           " xmllint --noout --schema " +
                           Quote(SchemaDir() + "/ogckml22.xsd") + files);
  EXPECT_EQ(valid.status, 0) << "not valid KML 2.2:\n" << valid.text;
}

inline void ExpectValid(const std::string& path) { ExpectValid(std::vector<std::string>{path}); }

// ---- GDAL ----

// One feature as ogrinfo prints it: its layer and its fields' texts.
struct GdalFeature {
  std::string layer;
  std::string text;  // the lines after "OGRFeature(layer):n"

  // The value of a string field, which may run over several lines; "" if absent.
  std::string Field(const std::string& field) const {
    const std::string head = "  " + field + " (String) = ";
    size_t start = text.find(head);
    if (start == std::string::npos) return "";
    start += head.size();
    static const std::regex next(R"(\n  ([A-Za-z_][A-Za-z0-9_]* \([A-Za-z0-9]+\) = |POINT|MULTI)|\n$)");
    std::smatch m;
    const std::string rest = text.substr(start);
    if (!std::regex_search(rest, m, next)) return rest;
    return rest.substr(0, static_cast<size_t>(m.position(0)));
  }
};

// The features GDAL reads with one driver ("KML" or "LIBKML"), in the order it prints
// them. Each driver reads the file only when the other one is out of the way.
inline std::vector<GdalFeature> ReadWithGdal(const std::string& path, const std::string& driver) {
  const std::string other = driver == "KML" ? "LIBKML" : "KML";
  const Output out = Run("ogrinfo -ro -al --config OGR_SKIP " + other + " " + Quote(path));
  EXPECT_EQ(out.status, 0) << out.text;
  EXPECT_NE(out.text.find("using driver `" + driver + "'"), std::string::npos)
      << "not read by " << driver << ":\n" << out.text;
  std::vector<GdalFeature> features;
  static const std::regex header(R"(\nOGRFeature\((.*)\):[0-9]+\n)");
  auto begin = std::sregex_iterator(out.text.begin(), out.text.end(), header);
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    const size_t start = static_cast<size_t>(it->position(0) + it->length(0));
    auto next = std::next(it);
    size_t end =
        next == std::sregex_iterator() ? out.text.size() : static_cast<size_t>(next->position(0));
    end = std::min(end, out.text.find("\nLayer name: ", start));  // the next layer's header
    features.push_back({(*it)[1], out.text.substr(start, end - start) + "\n"});
  }
  return features;
}

// What GDAL's KML driver makes of a text: every run of white space one space, none at
// the ends.
inline std::string Folded(const std::string& text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// ---- the Python readers ----

inline std::string Python() { return "/usr/bin/python3"; }

inline std::string ReaderScript(const std::string& name) {
  return std::string(PINSCRIBE_READERS_DIR) + "/" + name;
}

// Compares what a Python reader ("etree" or "fastkml") finds in path with the expected
// JSON (see read_kml.py); the differences, if any, are in the result's text.
inline Output CompareWithPython(const std::string& reader, const std::string& path,
                                const std::string& expected_json_path) {
  return Run(Python() + " " + Quote(ReaderScript("read_kml.py")) + " --reader " + reader + " " +
             Quote(path) + " " + Quote(expected_json_path));
}

// ---- expected documents, as read_kml.py compares them ----

inline std::string Json(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

inline std::string Json(const char* text) { return text == nullptr ? "null" : Json(std::string(text)); }

}  // namespace kml_check

#endif
