# Writes the module definition of the 32-bit DLL: include/pinscribe/pinscribe.def with each name as
# the compiler decorates a __stdcall function (MakeKMLFileBegin@4), read from the
# objects' symbols, so that one .def lists the exports for every build. The linker's
# --kill-at exports them under the plain names, and the import library it writes maps
# the decorated ones that MinGW hosts ask for to them.
#   cmake -DNM=... -DDEF=include/pinscribe/pinscribe.def -DOUT=pinscribe-x86.def -DOBJECTS="a.obj;b.obj" -P stdcall_def.cmake
execute_process(COMMAND ${NM} --defined-only ${OBJECTS} OUTPUT_VARIABLE symbols
                COMMAND_ERROR_IS_FATAL ANY)
file(STRINGS ${DEF} lines)
set(out "")
foreach(line IN LISTS lines)
  if(line MATCHES "^  ([A-Za-z_][A-Za-z0-9_]*) (@[0-9]+)$")
    set(name ${CMAKE_MATCH_1})
    set(ordinal ${CMAKE_MATCH_2})
    if(NOT symbols MATCHES " T _${name}(@[0-9]+)\n")
      message(FATAL_ERROR "${DEF}: ${name} is not a __stdcall function of the objects (PINSCRIBE_CALL missing?)")
    endif()
    string(APPEND out "  ${name}${CMAKE_MATCH_1} ${ordinal}\n")
  else()
    string(APPEND out "${line}\n")
  endif()
endforeach()
file(WRITE ${OUT}.new "${out}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
