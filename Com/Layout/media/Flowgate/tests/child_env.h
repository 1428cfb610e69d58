// Programs the tests start (the camera peer, sqlite3, ffprobe) are not checked by the
// sanitizer of a sanitizer build: it would report races inside GLib, code that is not
// ours, and end the camera mid-test. Set once, before any thread exists (a test
// environment's SetUp); the test program's own checks were fixed when it started.
#pragma once
#include <cstdlib>

inline void LeaveChildrenUnchecked() {
  setenv("TSAN_OPTIONS", "report_bugs=0", 1);
  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
}
