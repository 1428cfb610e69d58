#include "Com/Layout/kelGuiLayoutBasic/core/services/KaThread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/win/trace.h"

namespace {
constexpr DWORD kStopWaitMs = 10000;
}

CkaThreadBase::CkaThreadBase() = default;

CkaThreadBase::~CkaThreadBase() { StopWorker(); }

HRESULT CkaThreadBase::DispatchExecute(void* param, HANDLE) {
  if (!started_.load()) return E_FAIL;
  return Execute(param);
}

HRESULT CkaThreadBase::DispatchCloseHandle(HANDLE) {
  if (!started_.load()) return E_FAIL;
  OnClose();
  ResetRequest();
  return S_OK;
}

HRESULT CkaThreadBase::Execute(void*) {
  // Nothing to do: without a reset the worker would call again at once.
  ResetRequest();
  return S_OK;
}

HRESULT CkaThreadBase::OnClose() { return S_OK; }

void CkaThreadBase::SignalRequest() { request_.Set(); }
void CkaThreadBase::ResetRequest() { request_.Reset(); }
bool CkaThreadBase::IsRequestSignalled() { return request_.IsSet(); }

bool CkaThreadBase::StartWorker(int nice_increment) {
  if (started_.load()) return true;
  stop_.Reset();
  finished_.Reset();
  // Started before the thread exists, and the start waits for nothing the thread does: on a busy
  // machine a new thread may wait long for a processor, and the starter is often the GUI thread.
  // A request signalled meanwhile stays set and is served once the thread runs.
  started_.store(true);
  try {
    thread_ = std::thread([this, nice_increment] { Run(nice_increment); });
  } catch (const std::system_error& e) {
    started_.store(false);
    TRELO_TRACE(trace::kError, "the worker thread did not start: %s", e.what());
    return false;
  }
  return true;
}

void CkaThreadBase::StopWorker() {
  if (!thread_.joinable()) {
    started_.store(false);
    return;
  }
  stop_.Set();
  if (thread_.get_id() == std::this_thread::get_id()) {
    // Stopped from its own Execute: the thread ends when Execute returns.
    thread_.detach();
    started_.store(false);
    return;
  }
  if (!finished_.Wait(kStopWaitMs))
    TRELO_TRACE(trace::kWarn, "worker %u still busy after %u ms; waiting for it", unsigned(worker_tid_.load()),
                unsigned(kStopWaitMs));
  thread_.join();
  started_.store(false);
}

void CkaThreadBase::Run(int nice_increment) {
  worker_tid_.store(GetCurrentThreadId());
  if (nice_increment > 0) {
    // Linux threads carry their own nice value.
    const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno == 0) setpriority(PRIO_PROCESS, static_cast<id_t>(tid), current + nice_increment);
  }
  win::Waitable* both[2] = {&stop_, &request_};
  for (;;) {
    const DWORD r = win::WaitFor(both, 2, false, INFINITE);
    if (r != WAIT_OBJECT_0 + 1) break;  // stop, or a failed wait
    if (stop_.IsSet()) break;
    DispatchExecute(nullptr, nullptr);
  }
  finished_.Set();
}
