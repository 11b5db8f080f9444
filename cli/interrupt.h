// The signals that would end the process by default. Caught, they end it only where the
// command can first drop what it was writing: a temporary file, the library's or its
// own, must not outlive the process. Reads are interrupted, not restarted, so that a
// wait for a slow pipe ends too.
#pragma once

#include <exception>

namespace cli {

// A fatal signal came; main re-raises it once everything has been unwound.
struct Interrupted : std::exception {
  explicit Interrupted(int signal_number) : signal(signal_number) {}
  int signal;
};

// Catches them, except those the process was started with ignored (nohup).
void catch_fatal_signals();
// Throws Interrupted when one has come.
void check_interrupt();
// Ends the process by the signal that came, if one did.
void die_if_interrupted();

}  // namespace cli
