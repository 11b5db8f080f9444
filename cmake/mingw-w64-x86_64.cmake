# Cross-builds pinscribe.dll for 64-bit Windows with Debian's MinGW-w64:
#   cmake -S . -B build/windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# winpthread, libgcc and libstdc++ are linked statically, so no MinGW DLL ships beside ours.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PINSCRIBE_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# Lets ctest run the Windows executables on Linux.
find_program(PINSCRIBE_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(PINSCRIBE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PINSCRIBE_WINE})
endif()
