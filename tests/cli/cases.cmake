# The command's end-to-end tests. Each file of tests/cli/cases/ROOM/, NAME.case or NAME.sh,
# is the test cli.ROOM.NAME, run by tests/cli/run_case.sh against the built command: a new
# case needs no line here. Included by cli/CMakeLists.txt, where pinscribe_cli is.
find_program(OGRINFO ogrinfo REQUIRED)
find_program(XMLLINT xmllint REQUIRED)
file(GLOB pinscribe_cli_cases CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/cases/*/*.case
  ${CMAKE_CURRENT_LIST_DIR}/cases/*/*.sh)
foreach(case IN LISTS pinscribe_cli_cases)
  get_filename_component(room ${case} DIRECTORY)
  get_filename_component(room ${room} NAME)
  get_filename_component(name ${case} NAME_WLE)
  add_test(NAME cli.${room}.${name}
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_case.sh ${case} $<TARGET_FILE:pinscribe_cli>)
  # Under LeakSanitizer, the leaks of the libraries the command uses are not its own.
  set_tests_properties(cli.${room}.${name} PROPERTIES ENVIRONMENT
    "LC_ALL=C.UTF-8;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
endforeach()
