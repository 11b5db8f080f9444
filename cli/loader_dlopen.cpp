/*
 * Opens a shared library at run time through dlopen and looks up its calls by name, turning either
 * failure into a UsageError.
 */
#include <dlfcn.h>

#include "errors.h"
#include "loader.h"

namespace cli {

LoadedLibrary::LoadedLibrary(const LibraryNeed& need) : context_(need.context) {
  std::string why;
  for (const char* soname : need.sonames) {
    // RTLD_NOW resolves every function here, so a library with unmet dependencies fails now and
    // the next name is tried, instead of failing at a later call.
    handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle_) {
      soname_ = soname;
      return;
    }
    // The first name's reason: it is the library the build was made against.
    const char* error = dlerror();
    if (why.empty()) why = error ? error : soname;
  }
  throw UsageError(std::string(need.need) + ", which cannot be loaded (" + why +
                   "): install its library package (Debian: " + need.package + ")");
}

// Relies on the constructor having thrown unless handle_ was set.
void* LoadedLibrary::symbol(const char* name) const {
  void* found = dlsym(handle_, name);
  if (!found) throw UsageError(std::string(context_) + ": " + soname_ + " has no " + name);
  return found;
}

}  // namespace cli
