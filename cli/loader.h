// A library the command opens when a run first needs it, not at every start (PROJ for
// --crs, GDAL for geodata, cairo for the shapes' icons): each brings a score of libraries
// whose loading every run would pay for. The room that uses one keeps its calls in a
// struct of function pointers, declared from the library's own headers, and fills it
// here. Built where the command has dlopen (loader_dlopen.cpp); the builds without it
// (Windows, the web page) take the rooms' stand-ins and none of this.
#pragma once

#include <initializer_list>
#include <string>

namespace cli {

// What a run needs a library for, to be named when it cannot be had.
struct LibraryNeed {
  std::initializer_list<const char*> sonames;  // tried in turn; the first that opens is kept
  const char* need;     // who needs what: "--crs needs PROJ"
  const char* context;  // what a missing call is said of: "--crs"
  const char* package;  // the package that brings it (Debian's name)
};

// One library opened for the rest of the run (it is never closed).
class LoadedLibrary {
 public:
  // The first of the sonames that opens; where none does, a UsageError:
  // "NEED, which cannot be loaded (WHY): install its library package (Debian: PACKAGE)".
  explicit LoadedLibrary(const LibraryNeed& need);

  // Sets `call` to the library's `name`; where it has none, a UsageError:
  // "CONTEXT: SONAME has no NAME".
  template <typename Call>
  void find(const char* name, Call& call) const {
    call = reinterpret_cast<Call>(symbol(name));
  }

  const std::string& soname() const { return soname_; }

 private:
  void* symbol(const char* name) const;

  void* handle_ = nullptr;
  std::string soname_;
  const char* context_;
};

}  // namespace cli
