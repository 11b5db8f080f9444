// A host that loads the library at run time and runs the operations named on its
// command line, one result line each: "ok" or "error <code> <message>".
//   probe_host LIBRARY (begin=PATH | header | dataend | end | unload)...
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "pinscribe/pinscribe.h"

namespace {

template <typename F>
F Find(void* library, const char* name) {
  return reinterpret_cast<F>(dlsym(library, name));
}

}  // namespace

// Under LeakSanitizer, its scan of the dynamic TLS of libraries loaded with dlopen (the
// library and the GeographicLib it brings) crashes on Debian 12's glibc; the heap is
// still scanned. Without the sanitizers nothing calls this.
extern "C" const char* __lsan_default_options() { return "use_tls=0"; }

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  auto begin = Find<bool (*)(const char*)>(library, "MakeKMLFileBegin");
  auto header = Find<bool (*)(const char*, const char*)>(library, "MakeKMLHeader");
  auto data_end = Find<bool (*)()>(library, "MakeKMLDataEnd");
  auto end = Find<bool (*)()>(library, "MakeKMLFileEnd");
  if (!begin || !header || !data_end || !end) return 2;

  for (int i = 2; i < argc; ++i) {
    const std::string command = argv[i];
    try {
      if (command.rfind("begin=", 0) == 0) {
        begin(command.c_str() + 6);
      } else if (command == "header") {
        header("a", "b");
      } else if (command == "dataend") {
        data_end();
      } else if (command == "end") {
        end();
      } else if (command == "unload") {
        dlclose(library);
        // Still mapped means nothing was finalised: say so rather than pass by luck.
        if (dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD) != nullptr) {
          std::puts("still loaded");
          continue;
        }
      } else {
        return 2;
      }
      std::puts("ok");
    } catch (const pinscribe::EInOutError& e) {
      std::printf("error %d %s\n", static_cast<int>(e.code()), e.what());
    }
  }
  return 0;
}
