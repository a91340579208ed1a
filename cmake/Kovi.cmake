# kovi_subsystem(<folder> SOURCES ... [DEPS ...])
# One static library per subsystem folder, named kovi_<folder>.
function(kovi_subsystem folder)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(kovi_${folder} STATIC ${ARG_SOURCES})
  target_include_directories(kovi_${folder} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(kovi_${folder} PUBLIC ${ARG_DEPS})
endfunction()

# kovi_test(<subsystem> SOURCES ... [DEPS ...])
# One GoogleTest executable per subsystem, registered with CTest.
function(kovi_test subsystem)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(target kovi_${subsystem}_tests)
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock kovi_testsupport)
  gtest_discover_tests(${target}
    TEST_PREFIX "${subsystem}."
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KOVI_STORAGE_ROOT=${CMAKE_BINARY_DIR}/test-root-unused"
               TIMEOUT 300)
endfunction()
