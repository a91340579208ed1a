# kovi_expose_folder(<target> <folder>)
# Publishes src/<folder> to the target and to whatever links it, and nothing
# else of src/: the target's include root holds a link to that one folder,
# so "<folder>/File.h" resolves only where the folder's target is linked.
function(kovi_expose_folder target folder)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(MAKE_DIRECTORY ${root})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# kovi_subsystem(<name> [FOLDER <path below src>] SOURCES ... [DEPS ...])
# One static library per subsystem folder, named kovi_<name>; FOLDER names a
# nested folder (analysis/clip) when it is not src/<name>. It sees the
# headers of its own folder and of the targets in DEPS (and theirs), no
# others; which folders DEPS may name is checked by the layering test
# (src/layers.txt).
function(kovi_subsystem folder)
  cmake_parse_arguments(ARG "" "FOLDER" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_FOLDER)
    set(ARG_FOLDER ${folder})
  endif()
  add_library(kovi_${folder} STATIC ${ARG_SOURCES})
  kovi_expose_folder(kovi_${folder} ${ARG_FOLDER})
  target_link_libraries(kovi_${folder} PUBLIC ${ARG_DEPS})
endfunction()

# Tests and benchmark runs never reach the desktop's session bus: the shared
# test main (and KOVI_NO_SESSION_BUS in a benchmark's environment) points a
# test process, and what it starts, at no bus at all. One that needs a bus
# runs on a private one from which nothing installed can be started:
#   add_test(NAME … COMMAND ${KOVI_PRIVATE_BUS} <command>)
# (empty when dbus-run-session is missing). KOVI_TEST_BUS=private tells the
# test main to keep that bus.
set(KOVI_PRIVATE_BUS_CONFIG ${PROJECT_SOURCE_DIR}/tests/support/private-session-bus.conf)
set(KOVI_NO_SESSION_BUS "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/kovi-tests-have-no-session-bus")
find_program(DBUS_RUN_SESSION dbus-run-session)
if(DBUS_RUN_SESSION)
  set(KOVI_PRIVATE_BUS ${DBUS_RUN_SESSION} --config-file=${KOVI_PRIVATE_BUS_CONFIG} -- env KOVI_TEST_BUS=private)
endif()

# kovi_test(<subsystem> SOURCES ... [DEPS ...])
# One GoogleTest executable per subsystem, registered with CTest.
function(kovi_test subsystem)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(target kovi_${subsystem}_tests)
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock kovi_testsupport)
  # The stack a crashing test prints names the project's own functions.
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  gtest_discover_tests(${target}
    TEST_PREFIX "${subsystem}."
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
