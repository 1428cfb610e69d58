// Time a test's process spent ready to run but waiting for a processor: on a machine busy with
// other work, a thread of the code under test (a device's, a decoder's) that waited for one is
// late by that wait, which says nothing about the code. A test that judges lateness takes it
// off, as the GUI thread's stall watch does (platform/win/stall_watch.h).
//
//   const int64_t before = testsupport::ProcessorWaitNs();
//   ... what is judged ...
//   const int64_t waited = testsupport::ProcessorWaitNs() - before;
//
//   testsupport::WorkStopwatch took;            // or, for how long a call held its caller
//                                               // (took({peer.pid()}): a peer's waits too):
//   recheck.Stop();
//   EXPECT_LT(took.ElapsedMs(), 1000);          // wall time less the process's wait meanwhile
//
// A call that waits for something (a time-out, an answer that does not come) sleeps: its wall time
// stays whole, and the bound still catches it. Header only, included where a test needs it.
#pragma once
#include <dirent.h>

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Opens the kernel's file `name` of each living thread of a process (/proc/<pid>/task/<id>/name)
// and hands it to read(thread id, stream).
template <class Read>
void ReadThreadFiles(pid_t pid, const char* name, Read read) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = opendir(dir.c_str());
  if (!tasks) return;
  while (dirent* e = readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(dir + "/" + e->d_name + "/" + name);
    read(std::stol(e->d_name), in);
  }
  closedir(tasks);
}

// What each living thread of a process has waited in the run queue so far, by thread id.
inline std::map<long, int64_t> ThreadWaitsNs(pid_t pid) {
  std::map<long, int64_t> out;
  ReadThreadFiles(pid, "schedstat", [&](long tid, std::ifstream& in) {
    int64_t onCpu = 0, waited = 0;
    if (in >> onCpu >> waited) out[tid] = waited;
  });
  return out;
}

// The processes `pid`'s threads started and have not reaped (the kernel's
// /proc/<pid>/task/<id>/children); empty where the kernel does not tell.
inline std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> out;
  ReadThreadFiles(pid, "children", [&](long, std::ifstream& in) {
    for (long child; in >> child;) out.push_back(static_cast<pid_t>(child));
  });
  return out;
}

// Nanoseconds the threads of this process have waited in the run queue so far, summed over the
// threads that live now (the kernel's /proc/self/task/<id>/schedstat, second field); 0 where the
// kernel does not tell. Summed over threads, it is at least what any one of them waited.
inline int64_t ProcessorWaitNs() {
  int64_t total = 0;
  for (const auto& [tid, ns] : ThreadWaitsNs(getpid())) total += ns;
  return total;
}

// Wall time since it was made, less what the threads of this process (and of the peers named, a
// camera's, a server's: the code under test waits for their answers) waited for a processor
// meanwhile. Each thread counts from what it had waited when the watch started (a thread started
// since, from nothing), so a thread that ends in between does not take its earlier waits along.
class WorkStopwatch {
 public:
  explicit WorkStopwatch(std::initializer_list<pid_t> peers = {})
      : start_(std::chrono::steady_clock::now()) {
    pids_.push_back(getpid());
    pids_.insert(pids_.end(), peers.begin(), peers.end());
    for (pid_t p : pids_) at_start_.emplace_back(ThreadWaitsNs(p));
    seen_ = at_start_;
  }
  int64_t ElapsedMs() const {
    const auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_);
    return std::max<int64_t>(0, wall.count() - WaitedNs()) / 1'000'000;
  }
  // What it takes off: the waits for a processor since it started, of the threads that live now
  // and of those Note saw before they ended.
  int64_t WaitedNs() const {
    Note();
    int64_t waited = 0;
    for (size_t i = 0; i < pids_.size(); ++i)
      for (const auto& [tid, ns] : seen_[i]) {
        const auto was = at_start_[i].find(tid);
        waited += std::max<int64_t>(0, ns - (was == at_start_[i].end() ? 0 : was->second));
      }
    return waited;
  }
  // Counts the programs the named peers have started since the watch did (a peer's encoder, run
  // before it answers), and theirs, from nothing, as threads started since: the peer waits for
  // them, so their waits are its own. Called as often as the caller polls; a program that came
  // and went in between counts as work.
  void FollowChildren() {
    for (size_t i = 1; i < pids_.size(); ++i)
      for (pid_t child : ChildrenOf(pids_[i]))
        if (std::find(pids_.begin(), pids_.end(), child) == pids_.end()) {
          pids_.push_back(child);
          at_start_.emplace_back();
          seen_.emplace_back();
        }
    Note();
  }
  // Remembers what each living thread has waited so far: a peer that ends (a program whose start
  // is timed) takes its threads' waits along, and only what was noted before is taken off. Called
  // as often as the caller polls; a wait not noted counts as work, which errs on the strict side.
  void Note() const {
    for (size_t i = 0; i < pids_.size(); ++i)
      for (const auto& [tid, ns] : ThreadWaitsNs(pids_[i])) seen_[i][tid] = std::max(seen_[i][tid], ns);
  }

 private:
  std::chrono::steady_clock::time_point start_;
  std::vector<pid_t> pids_;
  std::vector<std::map<long, int64_t>> at_start_;
  mutable std::vector<std::map<long, int64_t>> seen_;
};

}  // namespace testsupport
