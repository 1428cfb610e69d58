# Lists a test program's tests for ctest once it is linked: gtest_discover_tests' own step
# (GoogleTestAddTests.cmake), run by the post-build command that trelo_gtest's programs get
# (the top CMakeLists.txt points that command here).
#
# In the address tree each listing is a start of an instrumented program, and the leak check at
# its exit was a third of what the listing cost. Nothing is lost by skipping it: every test of the
# program starts and ends the same way, with the leak check on, under ctest. Everything else the
# sanitizers do stays as the build's environment set it; the names listed are the same.
if(DEFINED ENV{ASAN_OPTIONS} AND NOT "$ENV{ASAN_OPTIONS}" STREQUAL "")
  set(ENV{ASAN_OPTIONS} "$ENV{ASAN_OPTIONS}:detect_leaks=0")
else()
  set(ENV{ASAN_OPTIONS} "detect_leaks=0")
endif()
include(${CMAKE_ROOT}/Modules/GoogleTestAddTests.cmake)
