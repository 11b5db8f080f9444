// The C API's edge: nothing a host calls can throw, and a failed allocation inside comes
// back as a status like any other.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pinscribe/writer.h"

namespace {

static_assert(noexcept(pinscribe_open(nullptr, nullptr, nullptr)));
static_assert(noexcept(pinscribe_document(nullptr, nullptr, nullptr, 0)));
static_assert(noexcept(pinscribe_add_style(nullptr, nullptr)));
static_assert(noexcept(pinscribe_add_style_map(nullptr, nullptr, nullptr, nullptr)));
static_assert(noexcept(pinscribe_add_raw(nullptr, nullptr)));
static_assert(noexcept(pinscribe_begin_folder(nullptr, nullptr)));
static_assert(noexcept(pinscribe_end_folder(nullptr)));
static_assert(noexcept(pinscribe_add_placemark(nullptr, nullptr)));
static_assert(noexcept(pinscribe_add_placemarks(nullptr, nullptr, 0, nullptr)));
static_assert(noexcept(pinscribe_close(nullptr)));
static_assert(noexcept(pinscribe_discard(nullptr)));
static_assert(noexcept(pinscribe_errcode(nullptr)));
static_assert(noexcept(pinscribe_errmsg(nullptr)));
static_assert(noexcept(pinscribe_strerror(0)));
static_assert(noexcept(pinscribe_version()));

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// In a child whose address space is too small for the buffer asked for: the library's
// allocation fails inside, and the host gets -5 rather than std::terminate.
TEST(CApiEdge, FailedAllocationIsAStatus) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = 256u << 20;
    setrlimit(RLIMIT_AS, &limit);
    pinscribe_options options = {0, 0, size_t{1} << 30};
    pinscribe_writer* w = nullptr;
    const int rc = pinscribe_open(&w, "/dev/null", &options);
    _exit(rc == PINSCRIBE_E_NO_MEMORY && w == nullptr ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died instead of getting a status";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
