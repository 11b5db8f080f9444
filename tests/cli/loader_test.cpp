// The loader of the libraries a run opens when it needs them: the first soname that
// opens is kept, its calls are found by name, and what is not there is named. zlib
// stands in for PROJ, GDAL and cairo: the command links it, so it is there to open.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "errors.h"
#include "loader.h"

namespace {

using cli::LibraryNeed;
using cli::LoadedLibrary;

std::string refusal(const LibraryNeed& need, const char* call = nullptr) {
  try {
    const LoadedLibrary library(need);
    decltype(&zlibVersion) found = nullptr;
    if (call) library.find(call, found);
  } catch (const cli::UsageError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(Loader, KeepsTheFirstSonameThatOpensAndFindsItsCalls) {
  const LoadedLibrary library({{"libpinscribe-absent.so.9", "libz.so.1"}, "testing needs zlib", "test", "zlib1g"});
  EXPECT_EQ(library.soname(), "libz.so.1");
  decltype(&zlibVersion) version = nullptr;
  library.find("zlibVersion", version);
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version(), zlibVersion());
}

TEST(Loader, NamesTheLibraryThePackageAndTheMissingCall) {
  // None opens: the need, the first soname's reason and the package.
  const std::string none = refusal({{"libpinscribe-absent.so.9", "libpinscribe-absent.so.8"},
                                    "--crs needs PROJ", "--crs", "libproj25"});
  EXPECT_EQ(none.rfind("--crs needs PROJ, which cannot be loaded (libpinscribe-absent.so.9: ", 0), 0u) << none;
  EXPECT_NE(none.find("): install its library package (Debian: libproj25)"), std::string::npos) << none;
  EXPECT_EQ(none.find("absent.so.8"), std::string::npos) << none;
  // It opens, but a call is not there: the context, the soname and the call.
  EXPECT_EQ(refusal({{"libz.so.1"}, "reading geodata needs GDAL", "geodata", "libgdal32"}, "GDALNoSuchCall"),
            "geodata: libz.so.1 has no GDALNoSuchCall");
}

}  // namespace
