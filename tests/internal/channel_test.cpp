/*
 * Drives two output paths against a fake file API that records each write's size, the bytes, the
 * closed handles and the requests made of it. A text channel holds 128 bytes and reports failures
 * as a pending code, which the tests collect with TakePending. The second path is a plain channel
 * over a 512-byte buffer whose full buffers go to a write-behind object, which writes them inline
 * or on a thread. Tests set a fault in the fake first, then write, then compare what it recorded.
 * Where a thread writes, a flush or a returned failure has to come before the fake's records are
 * read.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_file_api.h"
#include "io/write_behind.h"
#include "writer/pending.h"
#include "writer/text_channel.h"

namespace {

using pinscribe::rt::TakePending;
using fake::FileType;
using pinscribe::rt::TextChannel;
using ::testing::ElementsAre;

// Taking a pending code also clears it, and the code outlives the channel that raised it. The
// fixture therefore drops whatever an earlier test left behind, and fails a test that ends with a
// code it never took. A test that provokes a failure has to take the code itself.
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { TakePending(); }
  void TearDown() override { EXPECT_EQ(TakePending(), 0) << "a code was left pending"; }

  // An ASSERT in a helper returns from the helper only, so a failed open is reported here but the
  // calling test still runs on.
  void OpenFile() {
    channel.Open("out.kml");
    ASSERT_EQ(TakePending(), 0);
  }

  // The order matters: members are destroyed in reverse, so the channel goes first, and its
  // destructor can still write and close through the fake.
  fake::FileApi os;
  TextChannel channel{&os};
};

// Traces the 128-byte buffer: 100 + 28 fills it exactly. The next 300 give two full writes and
// leave 44, and the two-byte line end makes that 46, which only the close sends.
TEST_F(ChannelTest, DiskFileGetsWholeBuffersUntilClose) {
  OpenFile();
  const std::string text(300, 'x');
  channel.Write(text.data(), 100);
  EXPECT_TRUE(os.sizes.empty()) << "nothing goes out before the buffer is full";
  channel.Write(text.data(), 28);
  EXPECT_THAT(os.sizes, ElementsAre(128u)) << "exactly full goes out at once";
  EXPECT_EQ(channel.held(), 0u);
  channel.Write(text.data(), 300);
  channel.WriteLineEnd();
  EXPECT_THAT(os.sizes, ElementsAre(128u, 128u, 128u));
  EXPECT_EQ(channel.held(), 46u);
  channel.Close();
  EXPECT_THAT(os.sizes, ElementsAre(128u, 128u, 128u, 46u));
  EXPECT_EQ(os.bytes, std::string(428, 'x') + "\r\n");
  EXPECT_THAT(os.closed, ElementsAre(7));
  EXPECT_FALSE(channel.is_open());
}

// On a character device the line end is what pushes bytes out, not the block. "ab" waits until its
// line end makes 4 bytes; 130 bytes fill one buffer of 128, and the 2 left over go out with their
// line end as 4 more.
TEST_F(ChannelTest, CharacterDeviceGetsEachLineAtOnce) {
  os.type = fake::FileType::kCharacter;
  OpenFile();
  EXPECT_TRUE(channel.passes_each_line());
  channel.Write("ab", 2);
  EXPECT_TRUE(os.sizes.empty());
  channel.WriteLineEnd();
  channel.Write(std::string(130, 'y').data(), 130);
  channel.WriteLineEnd();
  EXPECT_THAT(os.sizes, ElementsAre(4u, 128u, 4u));
  EXPECT_EQ(channel.held(), 0u);
}

// 126 bytes plus the two of the line end make exactly 128, so the full buffer has already gone out
// when the line end comes to flush. The flush has to notice that nothing is held.
TEST_F(ChannelTest, LineEndThatFillsTheBufferWritesNothingMore) {
  os.type = fake::FileType::kCharacter;
  OpenFile();
  channel.Write(std::string(126, 'z').data(), 126);
  channel.WriteLineEnd();
  EXPECT_THAT(os.sizes, ElementsAre(128u)) << "no empty write after a full buffer";
}

// Closing standard output flushes it but neither closes the handle nor marks the channel closed,
// so a later close finds an open channel with an empty buffer.
TEST_F(ChannelTest, StandardOutputIsNotClosed) {
  channel.Open("");
  ASSERT_EQ(TakePending(), 0);
  EXPECT_FALSE(channel.owns_handle());
  channel.Write("abc", 3);
  channel.Close();
  EXPECT_EQ(TakePending(), 0);
  EXPECT_EQ(os.bytes, "abc");
  EXPECT_TRUE(os.closed.empty());
  EXPECT_TRUE(channel.is_open());
  channel.Close();
  EXPECT_EQ(TakePending(), 0) << "a second close of standard output succeeds";
  EXPECT_THAT(os.sizes, ElementsAre(3u)) << "nothing held, nothing written";
}

TEST_F(ChannelTest, NullPathMeansStandardOutput) {
  channel.Open(nullptr);
  EXPECT_EQ(TakePending(), 0);
  EXPECT_TRUE(os.created.empty());
  EXPECT_FALSE(channel.owns_handle());
}

// There is one pending slot and the latest code wins. The first Write is taken alone and shows
// 105; after the second, the line end overwrites that 105 with 103 before anyone takes it. Nothing
// reaches the OS in any of these calls.
TEST_F(ChannelTest, ClosedChannelDropsBytesWith105Then103) {
  channel.Write("abc", 3);
  EXPECT_EQ(TakePending(), 105);
  channel.Write("abc", 3);
  channel.WriteLineEnd();
  EXPECT_EQ(TakePending(), 103) << "the line end's code replaces the block's";
  channel.Close();
  EXPECT_EQ(TakePending(), 103);
  EXPECT_EQ(os.writes, 0);
}

// The path is stored even though the create fails, so a caller can still name the file that could
// not be opened.
TEST_F(ChannelTest, FailedCreateLeavesChannelClosed) {
  os.create_code = 5;
  channel.Open("out.kml");
  EXPECT_EQ(TakePending(), 5);
  EXPECT_FALSE(channel.is_open());
  EXPECT_STREQ(channel.path(), "out.kml");
}

// The handle exists before its type is found unusable, so a failed open has to give it back or it
// would leak. Standard output gets the same code, but the list of closed handles still holds only
// the first one.
TEST_F(ChannelTest, HandleOfNoTypeIsClosedAgainWith105) {
  os.type = fake::FileType::kUnknown;
  channel.Open("out.kml");
  EXPECT_EQ(TakePending(), 105);
  EXPECT_THAT(os.closed, ElementsAre(7));
  channel.Open("");
  EXPECT_EQ(TakePending(), 105);
  EXPECT_THAT(os.closed, ElementsAre(7)) << "standard output is never ours to close";
  EXPECT_FALSE(channel.is_open());
}

TEST_F(ChannelTest, StandardOutputErrorIsRaisedAsIs) {
  os.std_output_code = 6;
  channel.Open("");
  EXPECT_EQ(TakePending(), 6);
  EXPECT_FALSE(channel.is_open());
}

// The limit is 259 characters. One more gives code 3, and the count of created files stays at 1,
// which shows that the refusal comes before any create call.
TEST_F(ChannelTest, OverlongPathIsRefusedBeforeTheOsSeesIt) {
  const std::string longest(259, 'p');
  channel.Open(longest.c_str());
  EXPECT_EQ(TakePending(), 0);
  EXPECT_EQ(os.created.back(), longest);
  channel.Close();
  const std::string too_long(260, 'p');
  channel.Open(too_long.c_str());
  EXPECT_EQ(TakePending(), 3);
  EXPECT_EQ(os.created.size(), 1u);
  EXPECT_FALSE(channel.is_open());
}

// The first text sends 128 bytes and leaves 72 held. The second adds 56 to fill the buffer, that
// write fails, and both the 72 held bytes and the other 244 of the second text are gone. The
// channel itself stays usable, so "c" and its line end are written at the close.
TEST_F(ChannelTest, FailedWriteLosesTheRestOfThatTextOnly) {
  os.fail_at = 2;
  os.fail_code = 1117;
  OpenFile();
  const std::string a(200, 'a');
  const std::string b(300, 'b');
  channel.Write(a.data(), a.size());
  EXPECT_EQ(TakePending(), 0);
  channel.Write(b.data(), b.size());
  EXPECT_EQ(TakePending(), 1117);
  EXPECT_EQ(channel.held(), 0u) << "the failed buffer counts as written";
  EXPECT_THAT(os.sizes, ElementsAre(128u, 128u));
  channel.Write("c", 1);
  channel.WriteLineEnd();
  channel.Close();
  EXPECT_EQ(TakePending(), 0);
  EXPECT_EQ(os.bytes, a.substr(0, 128) + "c\r\n") << "later writes still append";
}

// The failed bytes are dropped rather than kept for another try. That is what lets the second
// close succeed: it has nothing to write and goes straight to closing the handle, which the first
// close left open.
TEST_F(ChannelTest, FailedFinalWriteKeepsChannelOpenWithNothingHeld) {
  os.fail_at = 1;
  os.fail_code = 101;
  OpenFile();
  channel.Write("abc", 3);
  channel.Close();
  EXPECT_EQ(TakePending(), 101);
  EXPECT_TRUE(channel.is_open());
  EXPECT_EQ(channel.held(), 0u);
  EXPECT_TRUE(os.closed.empty());
  channel.Close();
  EXPECT_EQ(TakePending(), 0);
  EXPECT_FALSE(channel.is_open());
  EXPECT_THAT(os.closed, ElementsAre(7));
}

// Unlike a failed final write, a failed close of the handle is not retried: the channel counts as
// closed whatever the OS answered.
TEST_F(ChannelTest, FailedCloseStillLeavesChannelClosed) {
  os.close_code = 6;
  OpenFile();
  channel.Close();
  EXPECT_EQ(TakePending(), 6);
  EXPECT_FALSE(channel.is_open());
}

// The fake takes at most 50 bytes a call. 128 are offered and 50 taken, so 78 are offered; that
// call is interrupted and repeated unchanged, then 50 more go and 28 remain. The last 4 are the
// "tail" sent by the close.
TEST_F(ChannelTest, ShortAndInterruptedWritesGoOnWithTheRest) {
  os.short_by = 50;
  os.interrupt_at = 2;
  OpenFile();
  const std::string text = std::string(128, 'q') + "tail";
  channel.Write(text.data(), text.size());
  channel.Close();
  EXPECT_EQ(TakePending(), 0);
  EXPECT_EQ(os.bytes, text);
  EXPECT_THAT(os.sizes, ElementsAre(128u, 78u, 78u, 28u, 4u));
}

// The first call takes 100 of the 128 bytes, and the second reports success with nothing taken.
// Treating that as an error, here code 101, keeps the loop over the remaining 28 bytes from
// running forever.
TEST_F(ChannelTest, WriteThatMakesNoProgressIsDiskFull) {
  os.stall_after = 1;
  os.short_by = 100;
  OpenFile();
  channel.Write(std::string(128, 'q').data(), 128);
  EXPECT_EQ(TakePending(), 101);
  EXPECT_EQ(os.writes, 2);
}

// The first open sets each of the three properties to the opposite of what the second must give: a
// character device, an owned handle and a path. A value carried over from the first open would
// show.
TEST_F(ChannelTest, ReopeningResetsEverything) {
  os.type = fake::FileType::kCharacter;
  OpenFile();
  channel.Close();
  os.type = fake::FileType::kPipe;
  channel.Open("");
  ASSERT_EQ(TakePending(), 0);
  EXPECT_FALSE(channel.passes_each_line());
  EXPECT_FALSE(channel.owns_handle());
  EXPECT_STREQ(channel.path(), "");
}

TEST_F(ChannelTest, DestructionWritesOutAndClosesSilently) {
  {
    TextChannel doomed{&os};
    doomed.Open("out.kml");
    doomed.Write("held", 4);
  }
  EXPECT_EQ(os.bytes, "held");
  EXPECT_THAT(os.closed, ElementsAre(7));
  // Writes are counted from 1 over the fake's whole life, so this picks the next one, which the
  // second channel makes as it is destroyed.
  os.fail_at = os.writes + 1;
  os.fail_code = 101;
  {
    TextChannel doomed{&os};
    doomed.Open("out.kml");
    doomed.Write("lost", 4);
  }
  EXPECT_EQ(TakePending(), 0) << "nothing is reported from a destructor";
}

// WriteLine against Write then WriteLineEnd: the same bytes, writes and codes wherever
// the buffer fills and wherever a write fails, is interrupted, stalls or takes part of
// the buffer: inside the block, at its very end, inside the line end; on a file and on a
// character device.
TEST(TextChannelLineTest, OneStepIsTheTwoCalls) {
  // The fault's number is the write call it strikes, except for kShort, where it sets how much one
  // call takes: 1, 31, 61, 91 or 121 bytes. Calls count from 1, so a failure or an interruption at
  // 0 never happens and the run is free of faults.
  enum class Fault { kFails, kInterrupted, kStalls, kShort };
  // The codes are taken at three points: after the open and the bytes held before the line, after
  // the line, and after the close. A failure reported at a different step therefore counts as a
  // difference even when the bytes agree.
  struct Outcome {
    std::string bytes;
    std::vector<uint32_t> sizes;
    std::vector<int32_t> codes;
  };
  // The line in two calls, in one step from a block of its own, in one step from a block
  // assembled in the channel's line room.
  enum class Way { kTwoCalls, kOneStep, kInPlace };
  auto run = [](FileType type, size_t before, size_t size, Fault fault, int at, Way way) {
    fake::FileApi os;
    os.type = type;
    switch (fault) {
      case Fault::kFails:
        os.fail_at = at;
        os.fail_code = 1117;
        break;
      case Fault::kInterrupted:
        os.interrupt_at = at;
        break;
      case Fault::kStalls:
        os.stall_after = at;
        break;
      case Fault::kShort:
        os.short_by = static_cast<uint32_t>(at * 30 + 1);
        break;
    }
    TextChannel channel(&os);
    Outcome o;
    channel.Open("out.kml");
    channel.Write(std::string(before, 'a').data(), before);
    o.codes.push_back(TakePending());
    const std::string text(size, 'b');
    if (way == Way::kOneStep) {
      pinscribe::rt::Block block;
      block.Bytes(text.data(), text.size());
      channel.WriteLine(block);
    } else if (way == Way::kInPlace) {
      // The line room is asked for after the earlier bytes are written, because its size depends
      // on how much of the buffer they leave free.
      pinscribe::rt::Block block(channel.line_room(), channel.line_room_size());
      block.Bytes(text.data(), text.size());
      channel.WriteLine(block);
    } else {
      channel.Write(text.data(), text.size());
      channel.WriteLineEnd();
    }
    o.codes.push_back(TakePending());
    // One more byte and a close after the line expose the state the fault left behind: bytes still
    // held, or a channel that no longer writes.
    channel.Write("c", 1);
    channel.Close();
    o.codes.push_back(TakePending());
    // Copied out before the channel is destroyed. After a failed close the channel is still open,
    // and its destructor may call the fake again.
    o.bytes = os.bytes;
    o.sizes = os.sizes;
    return o;
  };
  for (FileType type : {FileType::kDisk, FileType::kCharacter}) {
    // 126 held bytes leave room for exactly the line end, and 127 split it when the block is
    // empty: its first byte fills the buffer and the second starts the next one.
    for (size_t before : {0, 50, 126, 127}) {
      // At the line room's edges (512 past the buffer's free part) and past them, where the
      // block moves to the heap.
      for (size_t size : {0, 1, 77, 125, 126, 127, 128, 129, 200, 300, 511, 512, 513, 638, 639, 700}) {
        for (Fault fault : {Fault::kFails, Fault::kInterrupted, Fault::kStalls, Fault::kShort}) {
          for (int at : {0, 1, 2, 3, 4}) {
            SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(type) << ", " << before
                                            << " held, block of " << size << ", fault "
                                            << static_cast<int>(fault) << " at " << at);
            const Outcome two = run(type, before, size, fault, at, Way::kTwoCalls);
            for (Way way : {Way::kOneStep, Way::kInPlace}) {
              const Outcome one = run(type, before, size, fault, at, way);
              ASSERT_EQ(one.bytes, two.bytes) << "in place: " << (way == Way::kInPlace);
              ASSERT_EQ(one.sizes, two.sizes) << "in place: " << (way == Way::kInPlace);
              ASSERT_EQ(one.codes, two.codes) << "in place: " << (way == Way::kInPlace);
            }
          }
        }
      }
    }
  }
  // And on a channel that is not open.
  fake::FileApi os;
  // The two calls raise a code each, but only the line end's survives, so the single call has to
  // end with that same code.
  TextChannel closed(&os);
  pinscribe::rt::Block block;
  block.Literal("x");
  closed.WriteLine(block);
  const int32_t one = TakePending();
  closed.Write("x", 1);
  closed.WriteLineEnd();
  EXPECT_EQ(one, TakePending());
}

// --- A writer's channel with its full buffers written behind, by a thread. ---

class WriteBehindTest : public ::testing::Test {
 protected:
  static constexpr size_t kSize = 512;

  // Bytes 0, 1, 2, ... 255, 0, ...: a buffer out of place or twice shows.
  static std::string Pattern(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i);
    return text;
  }

  fake::FileApi os;
  char buffer[kSize];
  // The channel works in the buffer it is given, so the buffer and the fake are declared before it
  // and outlive it.
  pinscribe::rt::Channel channel{&os, buffer, kSize};
};

// Pieces of 77 bytes do not divide 512, so buffers fill in the middle of a piece. Ten full buffers
// pass the 1024-byte write-back step five times, and the last 100 bytes go out with the flush
// without reaching another step.
TEST_F(WriteBehindTest, WholeBuffersInOrderAndWriteBackEveryFewOfThem) {
  for (const bool threaded : {false, true}) {
    SCOPED_TRACE(threaded);
    // Assigning a fresh fake clears its records but keeps its address, so the channel's pointer to
    // it stays good.
    os = fake::FileApi();
    channel.Attach(7);
    pinscribe::rt::WriteBehind behind(&os, 7, kSize, threaded, 2 * kSize);
    channel.set_behind(&behind);
    const std::string text = Pattern(10 * kSize + 100);
    for (size_t at = 0; at < text.size(); at += 77) {
      ASSERT_EQ(channel.Write(text.data() + at, std::min<size_t>(77, text.size() - at)), 0);
    }
    ASSERT_EQ(channel.Flush(), 0) << "waits for the thread";
    EXPECT_EQ(os.bytes, text);
    std::vector<uint32_t> sizes(10, kSize);
    sizes.push_back(100);
    EXPECT_EQ(os.sizes, sizes);
    EXPECT_THAT(os.log, ElementsAre("write-back 0 1024", "write-back 1024 1024", "write-back 2048 1024",
                                    "write-back 3072 1024", "write-back 4096 1024"));
    // Written in place through Commit too, as Write would.
    os.bytes.clear();
    // Copying a whole buffer's worth is allowed only because the flush left nothing held; with
    // bytes held, the free space would be shorter than this.
    std::memcpy(channel.free_space(), text.data(), kSize);
    ASSERT_EQ(channel.Commit(kSize), 0);
    ASSERT_EQ(channel.Flush(), 0);
    EXPECT_EQ(os.bytes, text.substr(0, kSize));
    // The channel is a fixture member and is used again in the next round, while the write-behind
    // object ends with this one, so the pointer is taken out first.
    channel.set_behind(nullptr);
  }
}

// Past many batches of buffers, in pieces that straddle them, with a flush now and then:
// the thread writes the very calls that writing inline makes.
TEST_F(WriteBehindTest, ManyBatchesAreTheWritesMadeInline) {
  const std::string text = Pattern(300 * kSize + 17);
  std::string bytes[2];
  std::vector<uint32_t> sizes[2];
  for (const bool threaded : {false, true}) {
    SCOPED_TRACE(threaded);
    os = fake::FileApi();
    channel.Attach(7);
    pinscribe::rt::WriteBehind behind(&os, 7, kSize, threaded, 0);
    channel.set_behind(&behind);
    size_t piece = 1;
    // Piece sizes run 1, 8, 57, 400, 802 and so on, never above 1999, so some fit in a buffer and
    // others span several. The position moves on by the piece just written before the next size is
    // worked out.
    for (size_t at = 0; at < text.size(); at += piece, piece = piece * 7 % 1999 + 1) {
      piece = std::min(piece, text.size() - at);
      ASSERT_EQ(channel.Write(text.data() + at, piece), 0);
      // A flush sends a partly filled buffer and so shapes the write sizes. The condition depends
      // on the position alone, so both rounds flush at the same points and their sizes can be
      // compared.
      if (at % 37 == 0) ASSERT_EQ(channel.Flush(), 0);
    }
    ASSERT_EQ(channel.Flush(), 0);
    channel.set_behind(nullptr);
    bytes[threaded] = os.bytes;
    sizes[threaded] = os.sizes;
  }
  EXPECT_EQ(bytes[0], text);
  EXPECT_EQ(bytes[1], text);
  EXPECT_EQ(sizes[1], sizes[0]);
}

TEST_F(WriteBehindTest, FailureComesBackLaterWithItsCodeAndStopsTheWrites) {
  os.fail_at = 2;
  os.fail_code = pinscribe::E_DISK_FULL;
  channel.Attach(7);
  pinscribe::rt::WriteBehind behind(&os, 7, kSize, true, 0);
  channel.set_behind(&behind);
  const std::string text = Pattern(kSize);
  int32_t code = 0;
  int handed = 0;
  // The write that fails happens on the thread, so which call brings the code back depends on
  // timing. The loop accepts any of up to 50, and the flush after it waits for the outcome if none
  // did.
  for (; handed < 50 && code == 0; ++handed) code = channel.Write(text.data(), kSize);
  if (code == 0) code = channel.Flush();
  EXPECT_EQ(code, pinscribe::E_DISK_FULL) << "at a later call, or at the flush at the latest";
  EXPECT_EQ(channel.Write(text.data(), kSize), pinscribe::E_DISK_FULL) << "and from then on";
  EXPECT_EQ(channel.Flush(), pinscribe::E_DISK_FULL);
  // The first buffer is written and the second fails; buffers already handed over behind it are
  // dropped.
  EXPECT_EQ(os.writes, 2) << "nothing more reaches the OS after the failure";
  EXPECT_EQ(os.bytes, text);
}

TEST_F(WriteBehindTest, ShortAndInterruptedWritesGoOnWithTheRest) {
  os.short_by = 100;
  os.interrupt_at = 3;
  channel.Attach(7);
  pinscribe::rt::WriteBehind behind(&os, 7, kSize, true, 0);
  channel.set_behind(&behind);
  const std::string text = Pattern(3 * kSize + 5);
  ASSERT_EQ(channel.Write(text.data(), text.size()), 0);
  ASSERT_EQ(channel.Flush(), 0);
  EXPECT_EQ(os.bytes, text);
}

// A file API whose syncs, made on the writer's own thread, are counted apart from the
// log the writing thread keeps, and can be made to fail.
class SyncCountingApi : public fake::FileApi {
 public:
  // Does not go on to the base class, so it leaves alone the records that a write on another
  // thread may be changing. The lock covers the count, which the test reads from its own thread.
  int32_t Sync(fake::Handle) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++syncs_;
    return sync_code;
  }
  int syncs() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return syncs_;
  }

 private:
  std::mutex mutex_;
  int syncs_ = 0;
};

// Every sync_ahead bytes a sync of what is written so far is asked for while the writes
// go on; the bytes are the same, and the flush waits for a sync under way.
TEST(WriteBehindSyncs, AskedForAsTheFileGrowsWithTheBytesUnchanged) {
  constexpr size_t kSize = 512;
  for (const bool threaded : {false, true}) {
    SCOPED_TRACE(threaded);
    SyncCountingApi os;
    char buffer[kSize];
    pinscribe::rt::Channel channel{&os, buffer, kSize};
    channel.Attach(7);
    {
      pinscribe::rt::WriteBehind behind(&os, 7, kSize, threaded, 0, 3 * kSize);
      channel.set_behind(&behind);
      std::string text(20 * kSize + 9, 'x');
      for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
      ASSERT_EQ(channel.Write(text.data(), text.size()), 0);
      ASSERT_EQ(channel.Flush(), 0);
      EXPECT_EQ(os.bytes, text);
      // Six marks passed; those asked for while one was under way are folded into one.
      EXPECT_GE(os.syncs(), 1);
      EXPECT_LE(os.syncs(), 6);
      channel.set_behind(nullptr);
    }
    EXPECT_THAT(os.log, ::testing::IsEmpty()) << "no write-back was asked for";
  }
  // Not asked for: no sync at all.
  SyncCountingApi os;
  char buffer[kSize];
  pinscribe::rt::Channel channel{&os, buffer, kSize};
  channel.Attach(7);
  pinscribe::rt::WriteBehind behind(&os, 7, kSize, false, 0, 0);
  channel.set_behind(&behind);
  const std::string text(10 * kSize, 'y');
  ASSERT_EQ(channel.Write(text.data(), text.size()), 0);
  ASSERT_EQ(channel.Flush(), 0);
  EXPECT_EQ(os.syncs(), 0);
  channel.set_behind(nullptr);
}

// A sync that fails fails the writer with its code, at a later call or at the flush at
// the latest, and nothing more is written: the same file's next sync would not say it.
TEST(WriteBehindSyncs, AFailedSyncComesBackAndStopsTheWrites) {
  constexpr size_t kSize = 512;
  for (const bool threaded : {false, true}) {
    SCOPED_TRACE(threaded);
    SyncCountingApi os;
    os.sync_code = pinscribe::E_DISK_FULL;
    char buffer[kSize];
    pinscribe::rt::Channel channel{&os, buffer, kSize};
    channel.Attach(7);
    // With a mark at every buffer, the first one written already asks for the sync that fails.
    pinscribe::rt::WriteBehind behind(&os, 7, kSize, threaded, 0, kSize);
    channel.set_behind(&behind);
    const std::string text(kSize, 'z');
    int32_t code = 0;
    for (int handed = 0; handed < 200 && code == 0; ++handed) code = channel.Write(text.data(), kSize);
    if (code == 0) code = channel.Flush();
    EXPECT_EQ(code, pinscribe::E_DISK_FULL);
    // How many writes got through before the failure came back varies from run to run, so the
    // count is taken now and only has to stay the same.
    const int writes = os.writes;
    EXPECT_EQ(channel.Write(text.data(), kSize), pinscribe::E_DISK_FULL) << "and from then on";
    EXPECT_EQ(channel.Flush(), pinscribe::E_DISK_FULL);
    EXPECT_EQ(os.writes, writes) << "nothing more reaches the OS";
    channel.set_behind(nullptr);
  }
}

// A write the thread had begun when a sync failed is over by the time the failure comes
// back: once the caller has the code, nothing more reaches the OS, however late that write
// ends. The second write starts before the sync fails and ends well after.
class SlowWriteWhileSyncFailsApi : public fake::FileApi {
 public:
  int32_t Write(fake::Handle handle, const char* data, uint32_t size, uint32_t* written) override {
    // True for the second write only. It announces itself and waits for the sync to fail, while
    // the sync waits for that announcement, so the two are certain to overlap. Both waits need the
    // write and the sync on different threads; made one after the other on one thread, they would
    // block forever.
    if (started_.fetch_add(1) == 1) {
      std::unique_lock<std::mutex> lock(mutex_);
      second_started_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return sync_failed_; });
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const int32_t code = fake::FileApi::Write(handle, data, size, written);
    // Counted after the base class has recorded the bytes, so the number means finished writes,
    // not started ones.
    ended_.fetch_add(1);
    return code;
  }
  int32_t Sync(fake::Handle) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // The flag stays set once the second write has begun, so any later sync passes straight
    // through and fails as well.
    changed_.wait(lock, [this] { return second_started_; });
    sync_failed_ = true;
    changed_.notify_all();
    return pinscribe::E_DISK_FULL;
  }
  int ended() const { return ended_.load(); }

 private:
  // Atomic because the test reads the finished count from its own thread, possibly while a write
  // is still running.
  std::atomic<int> started_{0};
  std::atomic<int> ended_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool second_started_ = false;
  bool sync_failed_ = false;
};

TEST(WriteBehindSyncs, AWriteUnderWayWhenASyncFailsEndsBeforeTheFailureComesBack) {
  constexpr size_t kSize = 512;
  SlowWriteWhileSyncFailsApi os;
  char buffer[kSize];
  pinscribe::rt::Channel channel{&os, buffer, kSize};
  channel.Attach(7);
  pinscribe::rt::WriteBehind behind(&os, 7, kSize, true, 0, kSize);
  channel.set_behind(&behind);
  const std::string text(kSize, 'w');
  int32_t code = 0;
  for (int handed = 0; handed < 50 && code == 0; ++handed) code = channel.Write(text.data(), kSize);
  if (code == 0) code = channel.Flush();
  ASSERT_EQ(code, pinscribe::E_DISK_FULL);
  const int ended = os.ended();
  // Three times the 50 ms by which the second write outlasts the sync. Had the code come back
  // before that write was over, it would end during this pause and change the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(os.ended(), ended) << "a write ended after the failure came back";
  // The two are the write that asked for the sync and the one under way when it failed; a third
  // must never start.
  EXPECT_EQ(ended, 2);
  channel.set_behind(nullptr);
}

}  // namespace
