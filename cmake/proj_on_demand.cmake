# --crs loads PROJ when it is asked for, not at every start: PROJ brings some forty
# libraries whose loading and set-up cost each run of the command about 13 ms. The
# target gets PROJ's headers and the name of the library to open, not the library.
function(pinscribe_proj_on_demand target)
  target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:PROJ::proj,INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target} PRIVATE PINSCRIBE_PROJ_LIBRARY="$<TARGET_SONAME_FILE_NAME:PROJ::proj>")
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
endfunction()
