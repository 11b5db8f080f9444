// How many workers the library starts when asked for "one per core": the cores the process
// may run on, not those of the machine, so that under taskset or a container's cpuset it
// does not start a worker for every core it cannot use.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "io/thread_pool.h"
#include "platform/thread.h"

namespace {

// In a child pinned to the first `cores` cores the process has: its exit status is 0 if
// UsableCores is that count and ResolveThreads(0) is `workers`.
int PinnedChild(int cores, unsigned workers) {
  const pid_t pid = fork();
  if (pid == 0) {
    cpu_set_t have, pinned;
    CPU_ZERO(&pinned);
    if (sched_getaffinity(0, sizeof have, &have) != 0) _exit(10);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
      if (CPU_ISSET(cpu, &have)) {
        CPU_SET(cpu, &pinned);
        ++taken;
      }
    }
    if (sched_setaffinity(0, sizeof pinned, &pinned) != 0) _exit(11);
    if (pinscribe::platform::UsableCores() != static_cast<unsigned>(cores)) _exit(1);
    if (pinscribe::rt::ResolveThreads(0) != workers) _exit(2);
    _exit(0);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(ThreadPool, OnePerCoreCountsTheCoresTheProcessMayRunOn) {
  cpu_set_t have;
  ASSERT_EQ(sched_getaffinity(0, sizeof have, &have), 0);
  EXPECT_EQ(pinscribe::platform::UsableCores(), static_cast<unsigned>(CPU_COUNT(&have)));
  EXPECT_EQ(PinnedChild(1, 1), 0) << "one core: the caller deflates, no worker";
  if (CPU_COUNT(&have) >= 3) EXPECT_EQ(PinnedChild(3, 2), 0) << "three cores: two workers";
  // Asked for, a count is taken as it is, whatever the cores.
  EXPECT_EQ(pinscribe::rt::ResolveThreads(5), 5u);
}

}  // namespace
