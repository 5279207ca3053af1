# plq_add_test(NAME SOURCES... [LIBS ...] [ENV ...])
# One GoogleTest executable per module, discovered by CTest.
function(plq_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE plq_options ${T_LIBS} GTest::gtest GTest::gtest_main plq_testsupport)
  set(env "PLQ_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "PLQ_BINARY_DIR=${PROJECT_BINARY_DIR}" ${T_ENV})
  # gtest_discover_tests keeps only the first item of a list-valued ENVIRONMENT property, so
  # the variables go through env(1), which runs both the discovery and every test.
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR /usr/bin/env ${env})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
