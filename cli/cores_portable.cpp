// Where the system has no affinity mask to ask (the web page's build): the machine's cores.
#include <algorithm>
#include <thread>

#include "system.h"

namespace cli::sys {

unsigned usable_cores() { return std::max(std::thread::hardware_concurrency(), 1u); }

}  // namespace cli::sys
