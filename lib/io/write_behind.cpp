#include "io/write_behind.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "io/channel.h"
#include "platform/thread.h"

namespace pinscribe::rt {

// The thread and the caller wake each other a batch at a time, not once a buffer: the
// thread sleeps until a batch of buffers is queued (or the caller drains, waits or stops),
// then writes all that come; the caller, out of buffers, sleeps until a batch is free
// again (or none is queued). A futex wake costs about what writing a buffer does.
// Enough buffers (2 MiB of 64 KiB ones) that a buffer comes back to the caller once the
// thread's core has let go of most of it.
struct WriteBehind::State {
  // Buffers of a thread, the caller's own among them: some 2 MiB, 4 to 32 of them.
  static size_t Buffers(size_t size) {
    constexpr size_t kRing = size_t{2} << 20;
    return std::clamp<size_t>(kRing / size, 4, 32);
  }

  State(platform::FileApi* a, platform::Handle h, size_t s, bool t, uint64_t w, uint64_t ahead)
      : api(a), handle(h), size(s), threaded(t), write_back(w), sync_ahead(ahead),
        buffers(Buffers(s)), batch(buffers / 4) {}
  void Run();
  void RunSyncs();
  int32_t Write(const char* data, size_t bytes);
  void AskForSync();
  // The first failure, of a write or of a sync; the caller holds mutex.
  int32_t Failure() const { return failed != 0 ? failed : sync_failed; }
  // Whether the thread has reason to write; it holds mutex.
  bool Wanted() const {
    return !queue.empty() && (queue.size() >= batch || draining || caller_waiting);
  }
  // Wakes the thread if it sleeps and now has reason to write; the caller holds mutex.
  void Wake() {
    if (thread_idle && (stop || Wanted())) {
      thread_idle = false;
      work.notify_one();
    }
  }
  // The first failure, once a write the thread began before it is over: from the moment
  // the caller has the code, nothing more reaches the OS.
  int32_t Settled(std::unique_lock<std::mutex>& lock) {
    if (Failure() == 0) return 0;
    done.wait(lock, [this] { return !writing; });
    return Failure();
  }

  platform::FileApi* const api;
  const platform::Handle handle;
  const size_t size;
  const bool threaded;
  const uint64_t write_back;
  const uint64_t sync_ahead;
  const size_t buffers;
  const size_t batch;  // the buffers queued, or freed, before the other side is woken
  uint64_t written = 0;  // by the writing thread alone
  uint64_t marked = 0;   // written back up to here
  uint64_t synced = 0;   // a sync asked for up to here

  std::mutex mutex;
  std::condition_variable work;  // something queued, or stop
  std::condition_variable done;  // a buffer written, or a sync done
  std::deque<std::pair<char*, size_t>> queue;  // the front one is being written
  std::vector<char*> free;
  std::vector<std::unique_ptr<char[]>> owned;
  int32_t failed = 0;  // of a write; unthreaded, touched by the caller alone
  bool writing = false;  // the thread is writing the front buffer, the mutex let go
  bool stop = false;
  bool thread_idle = false;     // the thread sleeps on work
  bool caller_waiting = false;  // the caller sleeps on done for a free buffer
  bool draining = false;        // the caller sleeps on done until all is written
  std::thread thread;

  // The syncing thread's: asked for, under way, and what it found.
  std::condition_variable sync_work;
  bool sync_wanted = false;
  bool syncing = false;
  int32_t sync_failed = 0;
  std::thread syncer;
};

WriteBehind::WriteBehind(platform::FileApi* api, platform::Handle handle, size_t size,
                         bool threaded, uint64_t write_back, uint64_t sync_ahead)
    : state_(std::make_unique<State>(api, handle, size, threaded, write_back, sync_ahead)) {}

WriteBehind::~WriteBehind() {
  State& s = *state_;
  {
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.stop = true;
    s.Wake();
  }
  s.sync_work.notify_one();
  if (s.thread.joinable()) s.thread.join();
  if (s.syncer.joinable()) s.syncer.join();
}

int32_t WriteBehind::Hand(char** buffer, size_t size) {
  State& s = *state_;
  if (!s.threaded) {
    if (s.failed == 0) s.failed = s.Write(*buffer, size);
    if (s.failed != 0 || s.sync_ahead == 0) return s.failed;
    const std::lock_guard<std::mutex> lock(s.mutex);
    return s.failed = s.sync_failed;
  }
  std::unique_lock<std::mutex> lock(s.mutex);
  if (const int32_t code = s.Settled(lock)) return code;
  if (!s.thread.joinable()) {
    for (size_t i = 1; i < s.buffers; ++i) {
      s.owned.push_back(std::make_unique<char[]>(s.size));
      s.free.push_back(s.owned.back().get());
    }
    s.thread = platform::StartThread([&s] { s.Run(); });
  }
  if (s.free.empty()) {
    s.caller_waiting = true;
    s.Wake();
    s.done.wait(lock, [&s] { return !s.free.empty() || s.Failure() != 0; });
    s.caller_waiting = false;
  }
  if (const int32_t code = s.Settled(lock)) return code;
  s.queue.emplace_back(*buffer, size);
  *buffer = s.free.back();
  s.free.pop_back();
  s.Wake();
  lock.unlock();
  // The thread's core read this buffer last: the caller's core claims its lines back in
  // one stream here, rather than one store at a time as it fills them, which, where the
  // two cores share no cache, cost more than writing the buffer inline.
  std::memset(*buffer, 0, s.size);
  return 0;
}

int32_t WriteBehind::Drain() {
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.mutex);
  s.draining = true;
  s.Wake();
  s.done.wait(lock, [&s] { return s.queue.empty() && !s.sync_wanted && !s.syncing; });
  s.draining = false;
  if (s.failed == 0) s.failed = s.sync_failed;  // no write after a failed sync either
  return s.failed;
}

int32_t WriteBehind::State::Write(const char* data, size_t bytes) {
  const int32_t code = WriteWhole(api, handle, data, bytes);
  written += bytes;
  if (code == 0 && write_back != 0 && written - marked >= write_back) {
    api->StartWriteBack(handle, marked, written - marked);
    marked = written;
  }
  if (code == 0 && sync_ahead != 0 && written - synced >= sync_ahead) {
    synced = written;
    AskForSync();
  }
  return code;
}

// The thread starts with the first sync asked for; a sync asked for while one is under
// way is done once it ends, so they never pile up.
void WriteBehind::State::AskForSync() {
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (stop || sync_failed != 0) return;
    if (!syncer.joinable()) {
      try {
        syncer = platform::StartThread([this] { RunSyncs(); });
      } catch (const std::exception&) {
        return;  // no thread to be had: the final sync does it all, as without one
      }
    }
    sync_wanted = true;
  }
  sync_work.notify_one();
}

void WriteBehind::State::RunSyncs() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    sync_work.wait(lock, [this] { return stop || sync_wanted; });
    if (!sync_wanted) return;  // stopped with nothing asked for
    sync_wanted = false;
    syncing = true;
    lock.unlock();
    const int32_t code = api->Sync(handle);
    lock.lock();
    syncing = false;
    if (code != 0 && sync_failed == 0) sync_failed = code;
    done.notify_all();
  }
}

void WriteBehind::State::Run() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    if (!stop && !Wanted()) {
      thread_idle = true;
      work.wait(lock, [this] { return stop || Wanted(); });
      thread_idle = false;
    }
    if (queue.empty()) return;  // stopped with nothing left
    const auto [data, bytes] = queue.front();
    const bool skip = stop || Failure() != 0;
    writing = !skip;
    lock.unlock();
    const int32_t code = skip ? 0 : Write(data, bytes);
    lock.lock();
    writing = false;
    if (code != 0 && failed == 0) failed = code;
    queue.pop_front();
    free.push_back(data);
    // The caller waits for a batch of free buffers, for the queue to empty, or for a
    // failure, which Settled waits on until this write is over.
    if ((caller_waiting && (free.size() >= batch || queue.empty())) ||
        (draining && queue.empty()) || Failure() != 0) {
      done.notify_all();
    }
  }
}

}  // namespace pinscribe::rt
