// The camera requests of one window, one after the other, off the GUI thread. A slow or dead
// camera holds only its own requests: the window keeps painting and answering meanwhile.
//
//   CameraRequests requests_{this};                       // declared last: goes first
//   requests_.SetBusyListener([this](bool busy) { ShowBusy(busy); });
//   requests_.Run([=](CameraHttpApiFacade& f) { return f.SendRequest(...); },   // worker thread
//                 [this](HRESULT hr) { ShowAnswer(hr); });                      // GUI thread
//
// Requests reach the camera in the order they were made (two slider moves never arrive the
// wrong way round), all through one camera client. Forget() (the window closes, another
// camera is shown) drops the answers still to come, but what was asked still goes out: a
// revert made on the way out reaches the camera. The forgotten requests finish on their own
// thread, so the next camera's requests never wait behind a dead one; that thread is joined
// when the program ends, never by the window.
#pragma once
#include <QObject>

#include <functional>
#include <memory>

#include "platform/com/com.h"

class CameraHttpApiFacade;

class CameraRequests {
 public:
  using Job = std::function<HRESULT(CameraHttpApiFacade&)>;

  // window: the GUI-thread object the answers are for; it must outlive this object.
  explicit CameraRequests(QObject* window);
  ~CameraRequests();
  CameraRequests(const CameraRequests&) = delete;
  CameraRequests& operator=(const CameraRequests&) = delete;

  // GUI thread. `then` runs on the GUI thread with the job's result, unless forgotten first.
  void Run(Job job, std::function<void(HRESULT)> then);
  void Forget();
  // Requests whose answer is still awaited.
  int Pending() const { return pending_; }
  // Called on the GUI thread when the first request is made (true) and when the last answer
  // came back or was forgotten (false).
  void SetBusyListener(std::function<void(bool busy)> listener) { busyListener_ = std::move(listener); }

 private:
  struct Line;
  void Answered();

  QObject* window_;
  std::shared_ptr<Line> line_;
  uint64_t generation_ = 1;
  int pending_ = 0;
  std::function<void(bool)> busyListener_;
};
