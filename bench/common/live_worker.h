// The "ours" process of the stream benches: N live channels of one camera URL built the way the
// client builds them, through the channel manager created by class id (RTSP source, video and
// audio decoders, video renderer with its own render thread, audio renderer), each optionally
// shown in a window of a given size and optionally recording into an archive.
//
// The worker reads commands from standard input, one a line, and answers on standard output:
//   "count"  ->  "presents N"   pictures presented into all windows so far
//   "heap"   ->  "heap U F"     MiB its allocator hands out now (U) and holds free without giving
//                               it back to the system (F)
//   end of input                stops: channels removed (recordings closed), "done" printed.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "platform/render/video_surface.h"

namespace bench {

struct LiveWorkerOptions {
  std::string url;
  int channels = 1;
  int surfaceWidth = 0, surfaceHeight = 0;  // 0: no window attached
  std::string storage;                      // non-empty: every channel records into an archive here
  // Called on the render thread for every picture presented (latency readback).
  std::function<void(const render::BgraImage&)> onPresent;
};

int RunLiveWorker(const LiveWorkerOptions& options);

// The parent's side of a worker process.
class LiveWorkerProcess {
 public:
  // Its standard error goes to `errorLog` when given (what it says when it fails), else nowhere.
  explicit LiveWorkerProcess(const std::vector<std::string>& argv, const std::string& errorLog = "");
  ~LiveWorkerProcess();
  pid_t Pid() const { return pid_; }
  long Presents();
  // What the worker's allocator holds (see "heap"); false when it did not answer.
  bool Heap(double* inUseMiB, double* freeMiB);
  // Ends the worker cleanly (its channels removed); false when it had to be killed.
  bool Finish();

 private:
  pid_t pid_ = -1;
  int toWorker_ = -1;
  // Everything the worker writes is read as it comes (the components trace there too, and a
  // full pipe would stop the worker); its answers are picked out.
  std::thread reader_;
  std::mutex lock_;
  std::condition_variable answered_;
  long answers_ = 0, presents_ = -1;
  double heapInUse_ = -1, heapFree_ = -1;
};

}  // namespace bench
