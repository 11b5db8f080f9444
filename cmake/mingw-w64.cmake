# What the MinGW-w64 toolchain files share; each sets CMAKE_SYSTEM_PROCESSOR and
# PINSCRIBE_MINGW_TRIPLE, then includes this, and names the wine that runs its programs.
# The -posix compilers are used throughout: their libstdc++ has std::thread and
# std::mutex (the -win32 ones of GCC 12 lack them), and thread_local works in both.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${PINSCRIBE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PINSCRIBE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PINSCRIBE_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${PINSCRIBE_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${PINSCRIBE_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${PINSCRIBE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# zlib goes into pinscribe.dll from libz.a (Debian's libz-mingw-w64-dev), not beside it as
# zlib1.dll: FindZLIB takes the archive over the import library.
set(ZLIB_USE_STATIC_LIBS ON)
