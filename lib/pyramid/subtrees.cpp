#include "pyramid/subtrees.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "io/zip.h"
#include "platform/errors.h"
#include "pyramid/rows.h"
#include "pyramid/split.h"

namespace pinscribe::pyramid {
namespace {

constexpr uint64_t kProgressEvery = 1 << 16;
// A made tile goes to its stage in records of at most this many bytes.
constexpr size_t kStagePiece = size_t{64} << 10;
// How often the caller's thread looks at its progress while the workers make subtrees.
constexpr auto kPoll = std::chrono::milliseconds(20);

// A deflating worker keeps buffers bigger than this only for the entry that needed them.
constexpr size_t kKeptBuffer = size_t{256} << 10;

// A stage's records: the first word of the key is the tile's depth, the second which
// part of an entry the record is. An entry begins with kBegin and its name, or for a
// KMZ, whose entries are staged deflated, with kDeflated; the kEnd of a deflated one
// holds its CRC and size.
enum Part : uint64_t { kBegin = 0, kBytes = 1, kEnd = 2, kDeflated = 3 };
constexpr size_t kDeflatedEnd = 4 + 8;

// The depth of a tile from its entry name (tile_names.h): <depth>-<column>-<row>.kml.
unsigned DepthOfName(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  unsigned depth = 0;
  return std::sscanf(name.c_str() + (slash == std::string::npos ? 0 : slash + 1), "%u-", &depth) == 1
             ? depth
             : 0;
}

// A worker's deflater for a KMZ's entries, with its buffers, kept from subtree to subtree.
struct Deflating {
  std::unique_ptr<rt::Deflater> deflater;
  std::string entry;   // the entry so far; once it is too big to be whole, its last piece
  std::string window;  // the piece before that one's last bytes, which prime it
  rt::DeflateOutput out;
};

// The made tiles of a subtree, as entries on a spool. For a KMZ (deflating given), each
// entry is deflated here as the archive would: whole, or once it reaches kWholeEntry
// bytes, in pieces of kChunk bytes, each primed with the kWindow bytes before it, the
// last one ending the stream.
class StageOutput final : public TileOutput {
 public:
  StageOutput(Spool* spool, Deflating* deflating) : spool_(spool), d_(deflating) {}
  int32_t Begin(const std::string& name) override {
    depth_ = DepthOfName(name);
    if (d_ == nullptr) return Put(kBegin, name.data(), name.size());
    d_->entry.clear();
    pieces_ = false;
    crc_ = 0;
    size_ = 0;
    return Put(kDeflated, name.data(), name.size());
  }
  int32_t Write(const char* data, size_t size) override {
    if (d_ == nullptr) return PutBytes(data, size);
    if (pieces_) return Pieces(data, size);
    d_->entry.append(data, size);
    if (d_->entry.size() < kWholeEntry) return 0;
    pieces_ = true;
    d_->window.clear();
    std::string whole;
    whole.swap(d_->entry);
    return Pieces(whole.data(), whole.size());
  }
  int32_t End() override {
    if (d_ == nullptr) return Put(kEnd, nullptr, 0);
    int32_t code;
    if (pieces_) {
      code = DeflatePiece(true);
    } else {
      code = Deflate([&] {
        size_ = d_->entry.size();
        return rt::DeflateEntry(d_->deflater.get(), d_->entry.data(), d_->entry.size(), &d_->out, &crc_);
      });
    }
    char end[kDeflatedEnd];
    std::memcpy(end, &crc_, 4);
    std::memcpy(end + 4, &size_, 8);
    if (code == 0) code = Put(kEnd, end, sizeof end);
    if (d_->entry.capacity() > kKeptBuffer) std::string().swap(d_->entry);
    if (d_->out.room > kKeptBuffer) d_->out = rt::DeflateOutput();
    return code;
  }
  int32_t Commit() override { return spool_->Close(); }

 private:
  static constexpr size_t kChunk = rt::ZipArchive::kChunk;
  // Into the pieces: a full one goes once more bytes follow it, as the archive's do.
  int32_t Pieces(const char* data, size_t size) {
    crc_ = rt::Crc32(crc_, data, size);
    size_ += size;
    std::string& entry = d_->entry;
    while (size > 0) {
      if (entry.size() == kChunk) {
        if (const int32_t code = DeflatePiece(false)) return code;
      }
      const size_t n = std::min(size, kChunk - entry.size());
      entry.append(data, n);
      data += n;
      size -= n;
    }
    return 0;
  }
  int32_t DeflatePiece(bool last) {
    std::string& entry = d_->entry;
    const int32_t code = Deflate([&] {
      return d_->deflater->Deflate(d_->window.data(), d_->window.size(), entry.data(),
                                   entry.size(), last, d_->out);
    });
    const size_t kept = std::min(rt::ZipArchive::kWindow, entry.size());
    d_->window.assign(entry, entry.size() - kept, kept);
    entry.clear();
    return code;
  }
  // Runs a deflate of entry's bytes into out, then stages what it made.
  template <class Run>
  int32_t Deflate(Run&& run) {
    rt::DeflateOutput& out = d_->out;
    out.produced = 0;
    const size_t bound = rt::DeflatedBound(d_->entry.size());
    if (out.room < bound) out.Grow(bound);
    const int32_t code = run();
    return code != 0 ? code : PutBytes(out.data.get(), out.produced);
  }
  int32_t PutBytes(const char* data, size_t size) {
    for (size_t at = 0; at < size; at += kStagePiece) {
      if (const int32_t code = Put(kBytes, data + at, std::min(kStagePiece, size - at))) return code;
    }
    return 0;
  }
  int32_t Put(Part part, const char* data, size_t size) {
    unsigned char key[ExternalSort::kKeySize] = {};
    PutU64(key, depth_);
    PutU64(key + 8, part);
    return spool_->Add(key, data, size);
  }
  Spool* spool_;
  Deflating* d_;
  uint64_t depth_ = 0;
  bool pieces_ = false;  // the entry is deflated in pieces
  uint32_t crc_ = 0;
  uint64_t size_ = 0;
};

// One subtree: the rows routed into it, and its made tiles.
struct Piece {
  Piece(platform::FileApi* api, const std::string& folder)
      : spots(std::make_unique<Spool>(api, folder)),
        rows(std::make_unique<Spool>(api, folder)),
        stage(api, folder) {}
  std::unique_ptr<Spool> spots;  // every row the first pass sent into it
  std::unique_ptr<Spool> rows;   // those the second pass did too
  Spool stage;
  bool has = false;  // the stage's next record is read
};

// What the workers share.
struct Crew {
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> progressed{0};  // the workers' steps, all together
  std::mutex mutex;
  std::condition_variable ended;
  std::condition_variable routing;
  unsigned running = 0;
  bool routed = false;  // the top's second pass has sent every subtree its rows
  int32_t failed = 0;   // the first failure's code
  void Fail(int32_t code) {
    std::lock_guard<std::mutex> lock(mutex);
    if (failed == 0) failed = code;
    stop = true;
    routing.notify_all();
  }
  void Route() {
    std::lock_guard<std::mutex> lock(mutex);
    routed = true;
    routing.notify_all();
  }
  // Waits for the rows of the second pass; false if the crew stopped first.
  bool Routed() {
    std::unique_lock<std::mutex> lock(mutex);
    routing.wait(lock, [&] { return routed || stop; });
    return !stop;
  }
};

// A worker's progress, from its subtree's passes: its steps go to the crew's count, and a
// stop of the crew cancels it.
struct Steps {
  Crew* crew;
  uint64_t last = 0;
};

int WorkerProgress(void* context, uint64_t done, uint64_t) {
  Steps* s = static_cast<Steps*>(context);
  s->crew->progressed += done - s->last;
  s->last = done;
  return s->crew->stop ? 1 : 0;
}

// The subtree at root: its rows placed, its tiles made onto its stage.
int32_t MakeSubtree(const Pyramid& p, uint64_t root, size_t budget, Piece* piece, Crew* crew,
                    Deflating* deflating) {
  Pyramid sub;
  sub.api = p.api;
  sub.temporary_folder = p.temporary_folder;
  sub.tile_points = p.tile_points;
  sub.max_depth = p.max_depth;
  sub.subtree = root;
  sub.run_budget = budget;
  sub.added = piece->spots->count();
  Steps steps{crew};
  TileCounts counts(SpreadLevels(p.tile_points));
  ExternalSort by_tile(p.api, p.temporary_folder, budget);
  const Source spots = [&](const ExternalSort::Each& each) {
    if (const int32_t code = piece->spots->Close()) return code;
    const int32_t code = piece->spots->Read(each);
    piece->spots.reset();
    return code;
  };
  const Source rows = [&](const ExternalSort::Each& each) -> int32_t {
    if (!crew->Routed()) return E_CANCELLED;
    if (const int32_t code = piece->rows->Close()) return code;
    return piece->rows->Read(each);
  };
  int32_t code = PlaceRows(&sub, &counts, &by_tile, false, spots, rows, WorkerProgress, &steps);
  piece->rows.reset();
  if (code == 0) code = by_tile.FreeMemory();
  if (code != 0 || by_tile.count() == 0) return code;
  counts.Compact();
  if (deflating != nullptr && !deflating->deflater) deflating->deflater = rt::NewDeflater(kKmzLevel);
  StageOutput out(&piece->stage, deflating);
  code = WriteTiles(&sub, p.parts, &counts, &by_tile, &out, 1, WorkerProgress, &steps);
  if (code == 0) code = out.Commit();
  return code;
}

// Copies the staged entries of the given depth, the stage's next ones, to out.
int32_t CopyLevel(Piece* piece, uint64_t depth, TileOutput* out) {
  Spool& stage = piece->stage;
  int32_t code = 0;
  while (piece->has && GetU64(stage.key()) == depth) {
    const uint64_t part = GetU64(stage.key() + 8);
    if (part == kBegin) {
      code = out->Begin(std::string(stage.payload(), stage.payload_size()));
    } else if (part == kDeflated) {
      code = out->BeginDeflated(std::string(stage.payload(), stage.payload_size()));
    } else if (part == kBytes) {
      code = out->Write(stage.payload(), stage.payload_size());
    } else if (stage.payload_size() == kDeflatedEnd) {
      uint32_t crc;
      uint64_t size;
      std::memcpy(&crc, stage.payload(), 4);
      std::memcpy(&size, stage.payload() + 4, 8);
      code = out->EndDeflated(crc, size);
    } else {
      code = out->End();
    }
    if (code != 0) return code;
    piece->has = stage.Next(&code);
    if (code != 0) return code;
  }
  return 0;
}

}  // namespace

bool BySubtrees(const Pyramid& p) {
  return p.threads > 1 && p.subtree == 0 && p.max_depth > kThreadSplit;
}

int32_t WriteBySubtrees(Pyramid* p, Progress progress, void* context) {
  const unsigned level = kThreadSplit;
  const uint64_t first_root = uint64_t{1} << (2 * level);
  const uint64_t total = 3 * p->added;
  // The progress goes through the top's walk to added, the subtrees to twice that, and
  // the output to total.
  uint64_t done = 0;  // the top's steps: a row of each pass
  uint64_t reported = 0;  // each report passes the one before
  auto report = [&](uint64_t at) -> int32_t {
    at = std::min(at, total - 1);
    if (progress == nullptr || total == 0 || (reported != 0 && at <= reported)) return 0;
    reported = at;
    return progress(context, at, total) != 0 ? E_CANCELLED : 0;
  };
  auto step = [&]() -> int32_t { return ++done % kProgressEvery == 0 ? report(done / 2) : 0; };

  std::vector<std::unique_ptr<Piece>> pieces;
  for (uint64_t i = 0; i < first_root; ++i) {
    pieces.push_back(std::make_unique<Piece>(p->api, p->temporary_folder));
  }
  TileCounts top(SpreadLevels(p->tile_points));
  TopWalk walk(*p, level, &top);
  // The rows wait on disk while the spots are read.
  if (const int32_t code = p->rows->FreeMemory()) return code;
  int32_t code = p->spots->Merge([&](const unsigned char* key, const char* payload, size_t size) -> int32_t {
    if (size != sizeof(uint64_t)) return E_INTERNAL;
    uint64_t spot;
    std::memcpy(&spot, payload, sizeof spot);
    const uint64_t tile = walk.First(spot);
    if (DepthOf(tile) == level) {
      if (const int32_t c = pieces[tile - first_root]->spots->Add(key, payload, size)) return c;
    }
    return step();
  });
  p->spots.reset();
  if (code != 0) return code;
  top.EndFirstPass();
  // The top's own rows: the few its tiles hold.
  ExternalSort top_rows(p->api, p->temporary_folder, std::max<size_t>(1, p->run_budget / 4));
  // The subtrees, the biggest first, on a worker each at a time: their first passes start
  // while the top's second pass routes their rows.
  std::vector<size_t> order;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i]->spots->count() > 0) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return pieces[a]->spots->count() > pieces[b]->spots->count();
  });
  const unsigned workers =
      static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(p->threads, order.size())));
  const size_t budget = std::max<size_t>(1, p->run_budget / workers);
  Crew crew;
  std::atomic<size_t> next{0};
  auto work = [&] {
    Deflating deflating;
    for (size_t at; !crew.stop && (at = next++) < order.size();) {
      const size_t i = order[at];
      int32_t c;
      try {
        c = MakeSubtree(*p, first_root + i, budget, pieces[i].get(), &crew,
                        p->kmz ? &deflating : nullptr);
      } catch (const std::bad_alloc&) {
        c = E_NO_MEMORY;
      }
      if (c != 0) crew.Fail(c);
    }
    std::lock_guard<std::mutex> lock(crew.mutex);
    --crew.running;
    crew.ended.notify_all();
  };
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers && !order.empty(); ++w) {
    {
      std::lock_guard<std::mutex> lock(crew.mutex);
      ++crew.running;
    }
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      std::lock_guard<std::mutex> lock(crew.mutex);
      --crew.running;
      break;
    }
  }
  uint64_t place = 0;
  // The workers run: a failure here stops them rather than leaving them.
  try {
    code = p->rows->Merge([&](const unsigned char* key, const char* payload, size_t size) -> int32_t {
      double lon, lat;
      uint32_t folder;
      if (!LoadPlace(payload, size, &lon, &lat, &folder)) return E_INTERNAL;
      const uint64_t tile = walk.Second(SpotOf(lon, lat));
      if (DepthOf(tile) == level) {
        if (const int32_t c = pieces[tile - first_root]->rows->Add(key, payload, size)) return c;
      } else {
        unsigned char by_tile[ExternalSort::kKeySize];
        PutU64(by_tile, tile);
        PutU64(by_tile + 8, folder);
        PutU64(by_tile + 16, place);
        if (const int32_t c = top_rows.Add(by_tile, payload, size)) return c;
      }
      ++place;
      if (crew.stop) return E_CANCELLED;  // a worker's failure, the code to give
      return step();
    });
  } catch (const std::bad_alloc&) {
    code = E_NO_MEMORY;
  }
  p->rows.reset();
  if (code == 0) code = report(p->added);
  if (code != 0) crew.Fail(code);
  crew.Route();
  if (threads.empty() && !order.empty()) {  // no thread from the OS: made here
    ++crew.running;
    work();
  }
  {
    std::unique_lock<std::mutex> lock(crew.mutex);
    while (crew.running > 0) {
      crew.ended.wait_for(lock, kPoll);
      if (crew.running == 0 || crew.stop) continue;
      lock.unlock();
      if (report(p->added + crew.progressed / 3) != 0) crew.Fail(E_CANCELLED);
      lock.lock();
    }
  }
  for (std::thread& t : threads) t.join();
  if (crew.failed != 0) return crew.failed;
  if ((code = report(p->added + crew.progressed / 3))) return code;
  if ((code = report(2 * p->added))) return code;

  std::unique_ptr<TileOutput> out =
      p->kmz ? OpenKmzOutput(p->api, p->path, 1, &code)  // the tiles come deflated
             : OpenFolderOutput(p->api, p->path, &code);
  if (code != 0) return code;
  if (top_rows.count() > 0 || order.empty()) {
    if ((code = top_rows.FreeMemory())) return code;
    if ((code = WriteTiles(p, p->parts, &top, &top_rows, out.get(), 1, nullptr, nullptr))) {
      return code;
    }
  }
  for (const size_t i : order) {
    if (!(pieces[i]->has = pieces[i]->stage.Next(&code)) && code != 0) return code;
  }
  for (uint64_t depth = level; depth <= p->max_depth; ++depth) {
    for (const std::unique_ptr<Piece>& piece : pieces) {  // in key order
      if ((code = CopyLevel(piece.get(), depth, out.get()))) return code;
    }
    if ((code = report(2 * p->added + (depth - level + 1) * p->added / (p->max_depth - level + 1)))) {
      return code;
    }
  }
  for (const size_t i : order) {
    if (pieces[i]->has) return E_INTERNAL;
  }
  if (progress != nullptr && total > 0 && progress(context, total, total) != 0) return E_CANCELLED;
  if ((code = WriteFiles(out.get(), &p->parts))) return code;
  return out->Commit();
}

}  // namespace pinscribe::pyramid
