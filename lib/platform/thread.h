// Threads the library starts for its own work.
#ifndef PINSCRIBE_PLATFORM_THREAD_H
#define PINSCRIBE_PLATFORM_THREAD_H

#include <functional>
#include <thread>

namespace pinscribe::platform {

// Starts body on a new thread that takes no asynchronous signal, so that the host's
// signals reach the host's own threads as before; throws std::system_error on refusal.
std::thread StartThread(std::function<void()> body);

// The cores this process may run on, at least 1: on Linux those of its affinity mask
// (taskset, a container's cpuset), which std::thread::hardware_concurrency ignores.
unsigned UsableCores();

}  // namespace pinscribe::platform

#endif
