# Cross-builds pinscribe.dll for 32-bit Windows with Debian's MinGW-w64:
#   cmake -S . -B build/windows32 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
# Its exports are __stdcall (include/pinscribe/call.h) under plain names. It needs
# libgcc_s_dw2-1.dll and libwinpthread-1.dll beside it (see the top CMakeLists.txt).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(PINSCRIBE_MINGW_TRIPLE i686-w64-mingw32)
# Doubles in SSE2 registers, as on 64-bit: the x87 unit's wider intermediates would round
# conversions and parsed coordinates differently (1000 ft is then not 304.8 m).
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# Lets ctest run the Windows executables on Linux: Debian's wine32 loader, never wine64.
find_program(PINSCRIBE_WINE NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(PINSCRIBE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PINSCRIBE_WINE})
endif()
