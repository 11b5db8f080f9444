#include "interrupt.h"

#include <csignal>
#include <initializer_list>

namespace cli {
namespace {

volatile sig_atomic_t g_signal = 0;

void remember(int signal_number) {
  if (g_signal == 0) g_signal = signal_number;
}

}  // namespace

void catch_fatal_signals() {
  for (int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
                            SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT}) {
    struct sigaction action {};
    if (::sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    action.sa_handler = remember;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(signal_number, &action, nullptr);
  }
}

void check_interrupt() {
  if (g_signal != 0) throw Interrupted(g_signal);
}

void die_if_interrupted() {
  if (g_signal == 0) return;
  std::signal(g_signal, SIG_DFL);
  std::raise(g_signal);
}

}  // namespace cli
