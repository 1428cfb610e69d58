// Sends one message to another component on a worker thread while the calling
// (GUI) thread keeps running its event loop, so a slow component never freezes
// the window.
//
//   CkaFilterTxdProxy proxy;
//   proxy.SetTarget(component);              // an IkaFilter that accepts calls from another thread
//   proxy.SetTimeout(5000, true);            // optional
//   MsgParam a = 1, b = 0, c = reinterpret_cast<MsgParam>(&record);
//   HRESULT r = proxy.SendCommand(0x2028, &a, &b, &c);
//
// SendCommand answers the target's result; 0x8032001C without a target; 1 while
// another command of this proxy is running (also a re-entrant call made from an
// event handled during the wait); 258 when the time-out is enabled and passed;
// E_FAIL when the wait fails. Closing any window of the GUI thread during the wait
// ends the wait early with the result 0.
//
// The three values are read when SendCommand is called, so the worker never reads
// the caller's variables after an early return. A value that is itself a pointer
// must stay valid until the command has really ended on the worker: IsBusy() stays
// true until then, and a new command is refused meanwhile.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "Com/Layout/kelGuiLayoutBasic/core/KaThread.h"
#include "common/spine/IkaFilter.h"

class QEventLoop;

class CkaFilterTxdProxy : public CkaThread<CkaFilterTxdProxy> {
 public:
  static constexpr HRESULT kErrNoTarget = TRELO_HR(0x8032001C);
  static constexpr HRESULT kBusy = 1;
  static constexpr HRESULT kTimedOut = static_cast<HRESULT>(WAIT_TIMEOUT);

  CkaFilterTxdProxy();
  ~CkaFilterTxdProxy() override;

  // The component commanded; a reference is held until it is replaced or the proxy goes.
  void SetTarget(IkaFilter* target);
  void SetSender(IkaFilter* sender);  // not referenced; may be null
  void SetTimeout(DWORD ms, bool enabled);

  HRESULT SendCommand(uint64_t id, const MsgParam* p1, const MsgParam* p2, const MsgParam* p3);
  bool IsBusy() const { return busy_.load() != 0; }

  HRESULT Execute(void* param) override;

 private:
  // Ids whose result the caller always sees as 0.
  static bool ResultIgnored(uint64_t id);

  win::Event done_{true};
  std::mutex lock_;
  ComPtr<IkaFilter> target_;
  IkaFilter* sender_ = nullptr;
  uint64_t id_ = 0;
  MsgParam values_[3] = {};
  HRESULT result_ = 0;
  std::atomic<int32_t> busy_{0};
  DWORD timeout_ms_ = INFINITE;
  bool timeout_enabled_ = false;
  QEventLoop* waiting_ = nullptr;  // the loop of the caller, under lock_
};
