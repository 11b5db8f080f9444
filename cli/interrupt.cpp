/*
 * The handler only records the first fatal signal; ordinary code polls it, to throw or to end the
 * process.
 */
#include "interrupt.h"

#include <csignal>

#include "system.h"

namespace cli {
namespace {

volatile sig_atomic_t g_signal = 0;

void remember(int signal_number) {
  if (g_signal == 0) g_signal = signal_number;
}

}  // namespace

void catch_fatal_signals() {
  sys::catch_fatal_signals(remember);
}

void check_interrupt() {
  if (g_signal != 0) throw Interrupted(g_signal);
}

void die_if_interrupted() {
  if (g_signal == 0) return;
  // With the handler still in place, raise would only call remember again.
  std::signal(g_signal, SIG_DFL);
  std::raise(g_signal);
}

}  // namespace cli
