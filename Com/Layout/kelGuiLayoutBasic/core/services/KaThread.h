// The layout component's one-thread worker: an object owns a thread and a
// manual-reset request event; while the event is signalled the thread calls the
// object's Execute again and again, so each Execute decides when to reset it.
//
//   class CSweeper : public CkaThread<CSweeper> {
//    public:
//     CSweeper() { StartWorker(); }
//     ~CSweeper() override { StopWorker(); }     // first: Execute must not outlive the members
//     HRESULT Execute(void*) override {          // on the worker thread
//       ... one pass ...
//       if (nothing_left) ResetRequest();        // else Execute runs again at once
//       return S_OK;
//     }
//   };
//   sweeper.SignalRequest();                     // from any thread
//
// A derived class stops the worker at the start of its own destructor: the base
// destructor runs after the derived members are gone and after Execute stopped
// being the derived one. StopWorker joins the thread (a trace line is written when
// the thread has not ended within 10 s; it is still joined, never left running on
// freed members).
#pragma once
#include <atomic>
#include <thread>

#include "platform/com/com.h"
#include "platform/win/sync.h"

class CkaThreadBase {
 public:
  CkaThreadBase();
  virtual ~CkaThreadBase();
  CkaThreadBase(const CkaThreadBase&) = delete;
  CkaThreadBase& operator=(const CkaThreadBase&) = delete;

  // Virtual operations in slot order.
  // When started: Execute, and its result; else E_FAIL.
  virtual HRESULT DispatchExecute(void* param, HANDLE handle);
  // When started: OnClose, then the request is closed; 0. Else E_FAIL.
  virtual HRESULT DispatchCloseHandle(HANDLE handle);
  // The worker body; runs on the worker thread while the request is signalled.
  virtual HRESULT Execute(void* param);
  virtual HRESULT OnClose();

  // Wakes the worker: Execute runs until somebody resets the request.
  void SignalRequest();
  void ResetRequest();
  bool IsRequestSignalled();
  bool IsStarted() const { return started_.load(); }
  // The worker's thread id: 0 until the thread has begun to run (a start does not wait for it).
  DWORD WorkerThreadId() const { return worker_tid_.load(); }

 protected:
  // Starts the thread and returns without waiting for it to run; nice_increment > 0 lowers its
  // priority (below normal = 5). true when the thread was made (also when it ran already);
  // IsStarted() is true from then on, and a request signalled before the thread runs is served.
  bool StartWorker(int nice_increment = 0);
  // Ends the thread and joins it; idempotent.
  void StopWorker();

 private:
  void Run(int nice_increment);

  win::Event request_{true};
  win::Event stop_{true};
  win::Event finished_{true};
  std::atomic<bool> started_{false};
  std::atomic<DWORD> worker_tid_{0};
  std::thread thread_;
};

// T only names the class that owns the worker, as the client's code spells it.
template <class T>
class CkaThread : public CkaThreadBase {
 protected:
  CkaThread() = default;
};
