# Builds the library and the command for the web page (web/) with Debian's emscripten:
#   scripts/web.sh build     (fetches and builds zlib and libcsv for it first)
# Emscripten's own platform file does the compiling; this adds what the page needs of the
# program: a module it starts itself (callMain) as often as it likes, files read from the
# user's File objects through WORKERFS, and memory that grows as a run needs it. No
# threads: without cross-origin isolation a page has no shared memory, and every part
# that can work on threads also works on the caller's one (one core is what emscripten
# reports without them).
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# C++ exceptions are the command's way of reporting; WebAssembly's own are the fast kind.
set(CMAKE_C_FLAGS_INIT "-fwasm-exceptions")
# The C++20 its libc++ 13 lacks (bit_cast, to_chars and from_chars for double).
set(CMAKE_CXX_FLAGS_INIT "-fwasm-exceptions -include ${CMAKE_CURRENT_LIST_DIR}/emscripten/charconv13.h")
string(JOIN " " CMAKE_EXE_LINKER_FLAGS_INIT
  -fwasm-exceptions
  -sMODULARIZE=1 -sEXPORT_NAME=createPinscribe -sENVIRONMENT=worker,node
  -sINVOKE_RUN=0 -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=16MB
  -sEXPORTED_RUNTIME_METHODS=FS,callMain,MEMFS,WORKERFS,NODEFS
  -lworkerfs.js -lnodefs.js)
