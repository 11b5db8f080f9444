// The cores of the process's affinity mask (Linux, and the systems with sched_getaffinity).
#include <sched.h>

#include <algorithm>
#include <thread>

#include "platform/thread.h"

namespace pinscribe::platform {

unsigned UsableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  return std::max(std::thread::hardware_concurrency(), 1u);
}

}  // namespace pinscribe::platform
