// What every C entry point shares: no C++ exception leaves the library, a failure is
// recorded on the handle it befell for errmsg, and a handle that failed in its I/O stays
// failed. A handle type H takes part through two functions of its own, found by
// argument: void Record(H*, int32_t code) and int32_t Failed(const H*) (0: usable).
#ifndef PINSCRIBE_API_EDGE_H
#define PINSCRIBE_API_EDGE_H

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string_view>

#include "platform/errors.h"

namespace pinscribe::api {

// The entry points that have no handle: a failure is only returned.
struct NoHandle;
inline void Record(NoHandle*, int32_t) {}
inline constexpr NoHandle* kNoHandle = nullptr;

// Records a failure for errmsg and passes its code on.
template <class Handle>
int32_t Fail(Handle* h, int32_t code) {
  if (code != 0 && h != nullptr) Record(h, code);
  return code;
}

// Runs body, whose exceptions end here as codes.
template <class Handle, class Body>
int Guard(Handle* h, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return Fail(h, E_NO_MEMORY);
  } catch (const std::length_error&) {  // a size past any that memory could hold
    return Fail(h, E_NO_MEMORY);
  } catch (...) {
    return Fail(h, E_INTERNAL);
  }
}

template <class Body>
int Guard(Body&& body) noexcept {
  return Guard(kNoHandle, static_cast<Body&&>(body));
}

// What every call on a handle checks first: a handle, still able to write.
template <class Handle>
int32_t Usable(const Handle* h) {
  if (h == nullptr) return E_NULL_ARGUMENT;
  return Failed(h);
}

// Whether path ends with ending, ASCII letters in any case (ending in lower case).
inline bool EndsWith(std::string_view path, std::string_view ending) {
  if (path.size() < ending.size()) return false;
  const std::string_view end = path.substr(path.size() - ending.size());
  for (size_t i = 0; i < ending.size(); ++i) {
    if ((end[i] | 0x20) != ending[i]) return false;
  }
  return true;
}

}  // namespace pinscribe::api

#endif
