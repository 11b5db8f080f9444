// The three kinds of failure the command tells apart, one per exit code.
#pragma once

#include <stdexcept>
#include <string>

namespace cli {

// The command line asks for something impossible: exit 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The input is not a table of points the command can write: exit 3. `line` is the
// input line the problem starts on, 0 when it concerns the input as a whole.
struct InputError : std::runtime_error {
  InputError(long line_number, const std::string& message)
      : std::runtime_error(message), line(line_number) {}
  long line;
};

// A file read again is not what it was: a pass found other rows than the pass before.
inline InputError input_changed() { return InputError(0, "the input changed while it was read"); }

// Reading, creating or renaming a file failed: exit 1. The message names the file.
struct IoError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace cli
