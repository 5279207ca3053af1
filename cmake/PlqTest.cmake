# plq_add_test(NAME SOURCES... [LIBS ...] [ENV ...])
# One GoogleTest executable per module, discovered by CTest.
function(plq_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE plq_options ${T_LIBS} GTest::gtest GTest::gtest_main plq_testsupport)
  set(env "PLQ_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "PLQ_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if(PLQ_SANITIZE)
    # The Firebird client keeps caches for the process lifetime (tests/lsan.supp). The leak
    # checker can take a dynamic TLS block of the Firebird engine's plugins for an old glibc
    # layout and crash at exit (google/sanitizers#1322); without tracking dynamic TLS it only
    # reports more, never less.
    list(APPEND env "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0"
         "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
         "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
  endif()
  list(APPEND env ${T_ENV})
  # gtest_discover_tests keeps only the first item of a list-valued ENVIRONMENT property, so
  # the variables go through env(1), which runs both the discovery and every test.
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR /usr/bin/env ${env})
  # Names keep the case index or name; printed values would hold addresses that change per build.
  gtest_discover_tests(${name} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
