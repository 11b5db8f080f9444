/*
 * Checks how failures become codes, texts and exceptions, and how numbers are formatted. An I/O
 * code is turned into a message, thrown at once by Raise, or stored by SetPending until
 * RaisePending or TakePending consumes it. That stored code is per-thread state, so the tests that
 * set one also take it, leaving nothing for a later test on the same thread.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "kml/format.h"
#include "pinscribe/pinscribe.h"
#include "platform/posix.h"
#include "writer/pending.h"

namespace {

using namespace pinscribe;

TEST(Errors, MessageTable) {
  // Codes without a text of their own, negative ones included, fall back to "I/O error" and the
  // signed number.
  const struct {
    int32_t code;
    const char* message;
  } cases[] = {
      {2, "File not found"},          {3, "Invalid filename"},
      {4, "Too many open files"},     {5, "File access denied"},
      {100, "Read beyond end of file"}, {101, "Disk full"},
      {106, "Invalid numeric input"}, {32, "I/O error 32"},
      {103, "I/O error 103"},         {105, "I/O error 105"},
      {0, "I/O error 0"},             {1, "I/O error 1"},
      {-5, "I/O error -5"},           {INT32_MIN, "I/O error -2147483648"},
  };
  for (const auto& c : cases) {
    char out[kMessageSize];
    EXPECT_STREQ(ErrorMessage(c.code, out), c.message) << c.code;
  }
}

TEST(Errors, RaiseThrowsCodeAndMessage) {
  try {
    rt::Raise(5);
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.code(), 5);
    EXPECT_STREQ(e.what(), "File access denied");
  }
  try {
    rt::Raise(105);
  } catch (const std::exception& e) {  // hosts may catch the standard base
    EXPECT_STREQ(e.what(), "I/O error 105");
  }
}

TEST(Errors, PendingCodeIsTakenOnceAndReplaced) {
  rt::SetPending(105);
  rt::SetPending(103);
  // The inner catch checks that 103 replaced 105, then rethrows so that EXPECT_THROW still sees
  // the type.
  EXPECT_THROW(
      {
        try {
          rt::RaisePending();
        } catch (const EInOutError& e) {
          EXPECT_EQ(e.code(), 103);
          throw;
        }
      },
      EInOutError);
  EXPECT_NO_THROW(rt::RaisePending());
  EXPECT_EQ(rt::TakePending(), 0);
}

TEST(Errors, PendingCodeBelongsToItsThread) {
  rt::SetPending(32);
  // Starts at -1 so that a 0 can only come from TakePending; join makes the later read safe from a
  // race.
  int32_t seen_elsewhere = -1;
  std::thread([&] {
    seen_elsewhere = rt::TakePending();
    rt::SetPending(4);
  }).join();
  EXPECT_EQ(seen_elsewhere, 0);
  EXPECT_EQ(rt::TakePending(), 32) << "another thread's failure does not replace ours";
}

TEST(PosixErrors, ErrnoMapsToTheCodeOfTheSameFailure) {
  // Several errno values may share one code, while the last four rows expect errno back unchanged.
  const struct {
    int error;
    int32_t code;
  } cases[] = {
      {ENOENT, 3},  {ENOTDIR, 3},  {ENAMETOOLONG, 3}, {EACCES, 5},    {EPERM, 5},
      {EISDIR, 5},  {EROFS, 5},    {EMFILE, 4},       {ENFILE, 4},    {ENOSPC, 101},
      {EDQUOT, 101}, {EIO, 1117},  {EPIPE, 232},      {EFBIG, EFBIG}, {EINVAL, EINVAL},
      {EBADF, EBADF}, {ELOOP, ELOOP},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::CodeFromErrno(c.error), c.code) << "errno " << c.error;
  }
}

TEST(Format, Int32AndHex8) {
  // INT32_MIN has no positive counterpart in int32_t, so negating it before taking digits would
  // overflow.
  const struct {
    int32_t value;
    const char* text;
  } ints[] = {{0, "0"}, {7, "7"}, {-7, "-7"}, {10, "10"}, {INT32_MAX, "2147483647"},
              {INT32_MIN, "-2147483648"}};
  for (const auto& c : ints) {
    char out[rt::kInt32Max];
    EXPECT_EQ(std::string(out, rt::FormatInt32(c.value, out)), c.text);
  }
  const struct {
    uint32_t value;
    const char* text;
  } hexes[] = {{0, "00000000"}, {0xFF0000FFu, "FF0000FF"}, {0xABCDEF01u, "ABCDEF01"},
               {0xFFFFFFFFu, "FFFFFFFF"}};
  for (const auto& c : hexes) {
    char out[rt::kHex8Size];
    // The returned end bounds the string, so the buffer needs no terminator.
    EXPECT_EQ(std::string(out, rt::FormatHex8(c.value, out)), c.text);
  }
}

}  // namespace
