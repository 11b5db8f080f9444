// A very small check framework for the Windows host, where GoogleTest is not at hand.
// Cases group checks; a failed check prints its case, line and description. The last
// line of output is always "N passed, N failed".
#ifndef PINSCRIBE_TESTS_WINDOWS_CHECK_H
#define PINSCRIBE_TESTS_WINDOWS_CHECK_H

#include <cstdio>
#include <exception>
#include <string>

namespace check {

inline int g_passed = 0;
inline int g_failed = 0;
inline const char* g_case = "";

inline bool Expect(bool ok, const std::string& what, int line) {
  if (ok) {
    ++g_passed;
  } else {
    ++g_failed;
    std::printf("FAILED [%s] line %d: %s\n", g_case, line, what.c_str());
  }
  return ok;
}

// A case that throws is one more failure; the cases after it still run.
template <typename Body>
void Case(const char* name, Body body) {
  g_case = name;
  const int failed_before = g_failed;
  try {
    body();
  } catch (const std::exception& e) {
    Expect(false, std::string("unexpected exception: ") + e.what(), 0);
  } catch (...) {
    Expect(false, "unexpected exception of unknown type", 0);
  }
  std::printf("%s %s\n", g_failed == failed_before ? "ok  " : "FAIL", name);
  std::fflush(stdout);
}

// Prints the summary line; the result is the host's exit status.
inline int Summary() {
  std::printf("%d passed, %d failed\n", g_passed, g_failed);
  std::fflush(stdout);
  return g_failed == 0 && g_passed > 0 ? 0 : 1;
}

}  // namespace check

#define EXPECT(ok, what) ::check::Expect((ok), (what), __LINE__)

#endif
