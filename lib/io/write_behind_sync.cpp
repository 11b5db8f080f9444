// WriteBehind without threads: each buffer goes to the OS as it is handed over, and a
// failure comes back from that very call. Write-back and syncing are left to the final
// sync.
#include "io/write_behind.h"

#include "io/channel.h"

namespace pinscribe::rt {

struct WriteBehind::State {
  platform::FileApi* api;
  platform::Handle handle;
  int32_t failed = 0;
};

WriteBehind::WriteBehind(platform::FileApi* api, platform::Handle handle, size_t, bool, uint64_t,
                         uint64_t)
    : state_(new State{api, handle}) {}

WriteBehind::~WriteBehind() = default;

int32_t WriteBehind::Hand(char** buffer, size_t size) {
  if (state_->failed == 0) state_->failed = WriteWhole(state_->api, state_->handle, *buffer, size);
  return state_->failed;
}

int32_t WriteBehind::Drain() { return state_->failed; }

}  // namespace pinscribe::rt
