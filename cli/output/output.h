// Where --classic's document goes; the C API does all this itself. A file is written under a temporary name in the target's own
// folder and renamed over the target only once the whole document is written, so a
// failed run leaves an earlier file as it was, and no half-written one. A target that
// exists and is no regular file (/dev/null, a named pipe) is written in place: renaming
// over it would replace the device or pipe itself.
#pragma once

#include <string>

namespace cli {

class Output {
 public:
  // An empty `target` is standard output. Reserves the temporary file; throws IoError.
  explicit Output(const std::string& target);
  ~Output();  // removes the temporary file unless committed
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // What the library is to open: the temporary file, or "" for standard output.
  const char* library_path() const { return path_.c_str(); }
  const std::string& name() const { return name_; }  // for messages

  // Puts the finished file in place. Throws IoError.
  void commit();

 private:
  std::string target_;     // what the temporary file is renamed to
  std::string temporary_;  // empty when there is none
  std::string path_;
  std::string name_;
};

}  // namespace cli
