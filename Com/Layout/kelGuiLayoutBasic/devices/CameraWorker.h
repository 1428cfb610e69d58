// One camera request at a time off the GUI thread, for a window that must keep painting and
// answering while a slow or dead camera is asked (a camera that never answers holds a request
// for the client's whole time limit).
//
//   CameraWorker worker_{this};                                // declared last: goes first
//   worker_.Run([=](CameraHttpApiFacade& f) { hr = f.SendRequest(...); },   // worker thread
//               [this] { ShowAnswer(); });                     // GUI thread, unless forgotten
//
// Each piece of work gets a camera client of its own, so no camera object is shared between
// threads. Forget() (a cancel, a closed window) drops the answer still to come; its thread is
// joined later by the program, never by the window that gave up on it.
#pragma once
#include <QObject>

#include <functional>
#include <memory>
#include <thread>

class CameraHttpApiFacade;

// A camera thread no window waits for any more: it is joined when the program ends.
void AdoptCameraThread(std::thread thread);

class CameraWorker {
 public:
  // window: the GUI-thread object the answers are for; it must outlive this worker.
  explicit CameraWorker(QObject* window);
  ~CameraWorker();
  CameraWorker(const CameraWorker&) = delete;
  CameraWorker& operator=(const CameraWorker&) = delete;

  // A piece of work still running is forgotten first.
  void Run(std::function<void(CameraHttpApiFacade&)> work, std::function<void()> then);
  void Forget();
  // True from Run until its answer was handed over or forgotten.
  bool Pending() const;

 private:
  struct Shared;
  QObject* window_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};
