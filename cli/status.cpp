/*
 * Keeps one progress line on standard error, drawn over itself, and prints notes between its
 * redraws. start_pass sets the label and the starting time that the rate is counted from, so it
 * comes before the updates of a pass. drawn_ records whether a line is on the screen, so that
 * clear, which note and the destructor call, wipes only what was drawn.
 */
#include "status.h"

#include <cstdio>
#include <ctime>

namespace cli {
namespace {

constexpr double kRedrawSeconds = 0.25;

double seconds_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

Status::Status(bool quiet, bool show_progress, std::optional<uint64_t> input_size)
    : quiet_(quiet), show_progress_(show_progress && !quiet), input_size_(input_size) {}

Status::~Status() { clear(); }

void Status::start_pass(const char* what) {
  what_ = what;
  // Setting the last draw to now holds the first line back a quarter of a second, so a very short
  // pass shows none.
  pass_start_ = last_draw_ = seconds_now();
}

void Status::update(uint64_t rows, uint64_t bytes_read) {
  if (!show_progress_) return;
  double now = seconds_now();
  if (now - last_draw_ < kRedrawSeconds) return;
  last_draw_ = now;
  std::optional<double> share;
  if (input_size_ && *input_size_ > 0) share = static_cast<double>(bytes_read) / static_cast<double>(*input_size_);
  draw(rows, share, now);
}

void Status::update_share(uint64_t rows, double share) {
  if (!show_progress_) return;
  double now = seconds_now();
  if (now - last_draw_ < kRedrawSeconds) return;
  last_draw_ = now;
  draw(rows, share, now);
}

void Status::draw(uint64_t rows, std::optional<double> share, double now) {
  double elapsed = now - pass_start_;
  double rate = elapsed > 0 ? static_cast<double>(rows) / elapsed : 0;
  char percent[16] = "";
  if (share) std::snprintf(percent, sizeof percent, "  %3.0f%%", *share * 100);
  // The line starts over with a carriage return, and the closing escape erases what a longer line
  // left behind.
  std::fprintf(stderr, "\rpinscribe: %s %llu rows  %.0f rows/s%s\x1b[K", what_,
               static_cast<unsigned long long>(rows), rate, percent);
  std::fflush(stderr);
  drawn_ = true;
}

void Status::note(const std::string& text) {
  if (quiet_) return;
  clear();
  std::fprintf(stderr, "pinscribe: %s\n", text.c_str());
}

void Status::clear() {
  if (!drawn_) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace cli
