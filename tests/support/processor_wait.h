// Time a test's process spent ready to run but waiting for a processor: on a machine busy with
// other work, a thread of the code under test (a device's, a decoder's) that waited for one is
// late by that wait, which says nothing about the code. A test that judges lateness takes it
// off, as the GUI thread's stall watch does (platform/win/stall_watch.h).
//
//   const int64_t before = testsupport::ProcessorWaitNs();
//   ... what is judged ...
//   const int64_t waited = testsupport::ProcessorWaitNs() - before;
//
//   testsupport::WorkStopwatch took;            // or, for how long a call held its caller:
//   recheck.Stop();
//   EXPECT_LT(took.ElapsedMs(), 1000);          // wall time less the process's wait meanwhile
//
// A call that waits for something (a time-out, an answer that does not come) sleeps: its wall time
// stays whole, and the bound still catches it. Header only, included where a test needs it.
#pragma once
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>

namespace testsupport {

// Nanoseconds the threads of this process have waited in the run queue so far, summed over the
// threads that live now (the kernel's /proc/self/task/<id>/schedstat, second field); 0 where the
// kernel does not tell. Summed over threads, it is at least what any one of them waited.
inline int64_t ProcessorWaitNs() {
  int64_t total = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return 0;
  while (dirent* e = readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/schedstat");
    int64_t onCpu = 0, waited = 0;
    if (in >> onCpu >> waited) total += waited;
  }
  closedir(tasks);
  return total;
}

// Wall time since it was made, less what the process's threads waited for a processor meanwhile.
class WorkStopwatch {
 public:
  WorkStopwatch() : start_(std::chrono::steady_clock::now()), waited_(ProcessorWaitNs()) {}
  int64_t ElapsedMs() const {
    const auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_);
    return std::max<int64_t>(0, wall.count() - (ProcessorWaitNs() - waited_)) / 1'000'000;
  }

 private:
  std::chrono::steady_clock::time_point start_;
  int64_t waited_;
};

}  // namespace testsupport
