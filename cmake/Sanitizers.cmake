# Sanitizers for the whole build, chosen with -DBRIMLARK_SANITIZE=<kind>:
#   address  AddressSanitizer and LeakSanitizer, with UndefinedBehaviorSanitizer
#            (undefined behaviour ends the program like any other report)
#   thread   ThreadSanitizer
#   fuzzer   address, plus libFuzzer's coverage hooks; clang only, for fuzz/
# BRIMLARK_SANITIZER_TEST_OPTIONS holds the runtime options that every test of
# the build gets through ctest (tests/sanitizers/CMakeLists.txt); the test
# harness also sends each child's reports to a file of its own and fails the
# test that started it.
set(BRIMLARK_SANITIZE "" CACHE STRING "Sanitizers: address, thread, fuzzer or empty")
set_property(CACHE BRIMLARK_SANITIZE PROPERTY STRINGS "" address thread fuzzer)

set(_brimlark_suppressions ${PROJECT_SOURCE_DIR}/tests/sanitizers)
if(BRIMLARK_SANITIZE STREQUAL "address" OR BRIMLARK_SANITIZE STREQUAL "fuzzer")
  set(_brimlark_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  set(BRIMLARK_SANITIZER_TEST_OPTIONS
    "ASAN_OPTIONS=detect_leaks=1"
    "LSAN_OPTIONS=suppressions=${_brimlark_suppressions}/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1")
elseif(BRIMLARK_SANITIZE STREQUAL "thread")
  set(_brimlark_sanitizers -fsanitize=thread)
  set(BRIMLARK_SANITIZER_TEST_OPTIONS
    "TSAN_OPTIONS=suppressions=${_brimlark_suppressions}/tsan.supp:second_deadlock_stack=1")
elseif(BRIMLARK_SANITIZE)
  message(FATAL_ERROR "BRIMLARK_SANITIZE must be address, thread or fuzzer, got '${BRIMLARK_SANITIZE}'")
endif()

if(BRIMLARK_SANITIZE STREQUAL "fuzzer")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "BRIMLARK_SANITIZE=fuzzer needs clang (scripts/fuzz.sh picks the release's clang)")
  endif()
  list(APPEND _brimlark_sanitizers -fsanitize=fuzzer-no-link)
endif()

if(_brimlark_sanitizers)
  add_compile_options(${_brimlark_sanitizers} -fno-omit-frame-pointer)
  add_link_options(${_brimlark_sanitizers})
endif()
