// What the command tells the person at the terminal: a progress line while it works,
// when standard error is a terminal, and notes. --quiet silences both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cli {

class Status {
 public:
  // `input_size`, when known, gives each pass its percentage.
  Status(bool quiet, bool show_progress, std::optional<uint64_t> input_size);
  ~Status();

  void start_pass(const char* what);
  // Cheap enough for every block read: redraws a few times a second at most.
  void update(uint64_t rows, uint64_t bytes_read);
  // The same, with the share of the pass done given outright (0 to 1): work that is not
  // the input's bytes.
  void update_share(uint64_t rows, double share);
  // Prints a note on a line of its own, clearing the progress line first.
  void note(const std::string& text);
  void clear();

 private:
  void draw(uint64_t rows, std::optional<double> share, double now);

  bool quiet_;
  bool show_progress_;
  std::optional<uint64_t> input_size_;
  const char* what_ = "";
  double pass_start_ = 0;
  double last_draw_ = 0;
  bool drawn_ = false;
};

}  // namespace cli
