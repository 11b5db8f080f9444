// Where the system has no affinity mask to ask (the web page's build): the machine's cores.
#include <algorithm>
#include <thread>

#include "platform/thread.h"

namespace pinscribe::platform {

unsigned UsableCores() { return std::max(std::thread::hardware_concurrency(), 1u); }

}  // namespace pinscribe::platform
