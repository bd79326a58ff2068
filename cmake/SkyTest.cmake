# The environment of every test: private home, data and temporary folders, Qt without a display.
function(sky_test_environment out sandbox)
  set(${out} "HOME=${sandbox}/home;XDG_DATA_HOME=${sandbox}/data;TMPDIR=${sandbox}/tmp;QT_QPA_PLATFORM=offscreen;SKY_SOURCE_DIR=${CMAKE_SOURCE_DIR};SKY_BIN_DIR=${CMAKE_BINARY_DIR}/bin" PARENT_SCOPE)
endfunction()

# sky_add_gtest(NAME LABEL SOURCES... LIBS ...): one GoogleTest binary whose cases CTest runs
# one by one, labelled with their deliverable. Tests run in their own build folder with private
# home, data and temporary folders so they never touch the real ones.
function(sky_add_gtest name label)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(sandbox ${CMAKE_BINARY_DIR}/test-sandbox/${name})
  file(MAKE_DIRECTORY ${sandbox}/home ${sandbox}/data ${sandbox}/tmp)
  # gtest_discover_tests cannot pass a list as ENVIRONMENT; `env` sets it for discovery and runs.
  sky_test_environment(env ${sandbox})
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "/usr/bin/env;${env}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${label})
endfunction()

# sky_add_script_test(NAME LABEL COMMAND...): a test driven from outside (python3 checks, harnesses),
# also labelled "check"; the sanitizer run leaves these out.
function(sky_add_script_test name label)
  set(sandbox ${CMAKE_BINARY_DIR}/test-sandbox/${name})
  file(MAKE_DIRECTORY ${sandbox}/home ${sandbox}/data ${sandbox}/tmp)
  add_test(NAME ${name} COMMAND ${ARGN})
  sky_test_environment(env ${sandbox})
  set_tests_properties(${name} PROPERTIES LABELS "${label};check" ENVIRONMENT "${env}")
endfunction()

# sky_add_script_checks(PREFIX LABEL): every tests/check_*.py of the calling folder as a script
# test PREFIX_<file name>, run with Debian's python3.
function(sky_add_script_checks prefix label)
  file(GLOB checks CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/check_*.py)
  foreach(check ${checks})
    get_filename_component(name ${check} NAME_WE)
    sky_add_script_test(${prefix}_${name} ${label} /usr/bin/python3 ${check})
  endforeach()
endfunction()
