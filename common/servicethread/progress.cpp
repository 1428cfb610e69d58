/*
 * Posts playback progress as thread or window messages whose lParam points at a heap record.
 * CProgressSource::Report walks the receiver list under progressLock_, builds a separate record
 * for each receiver and hands it to the reporter, which posts it through the installed poster. A
 * true result passes the record on; a false one leaves it with the caller, which frees it. The
 * posters are shared by the whole process, so replacing them affects each source and
 * PostProgressToThread alike.
 */
#include "common/servicethread/progress.h"

#include <algorithm>
#include <atomic>

#include "common/media/stream_control.h"
#include "platform/win/msgqueue.h"
#include "platform/win/window.h"

namespace {
bool PlatformThreadPost(uint32_t thread, uint32_t message, WPARAM wParam, LPARAM lParam) {
  return PostThreadMessageW(thread, message, wParam, lParam) != 0;
}
// A window may go before its messages are delivered: the record travels as the
// message's payload, so the window layer frees it after the window has handled
// it, or when the window is gone first. A post that fails leaves the record to
// the sender, as every poster does.
struct PostedRecord {
  void* record;
  std::atomic<bool> owned{true};
  ~PostedRecord() {
    if (owned) CoTaskMemFree(record);
  }
};
bool PlatformWindowPost(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  void* record = reinterpret_cast<void*>(lParam);
  // A null record leaves nothing to free, so it goes as a plain message without a payload.
  if (!record) return PostMessageW(window, message, wParam, 0) != 0;
  auto holder = std::make_shared<PostedRecord>();
  holder->record = record;
  // Shares ownership with holder while get() yields the record, so the last release runs
  // ~PostedRecord.
  std::shared_ptr<void> payload(holder, record);  // lParam points at the record itself
  if (!win::PostMessagePayload(window, message, wParam, payload)) {
    // Must be cleared before holder and payload go out of scope: otherwise ~PostedRecord frees the
    // record and the sender frees it a second time.
    holder->owned = false;
    return false;
  }
  return true;
}
// The window layer's queues unless a test installs its own.
std::atomic<ThreadMessagePoster> g_threadPoster{&PlatformThreadPost};
std::atomic<WindowMessagePoster> g_windowPoster{&PlatformWindowPost};

ProgressReport* NewRecord(int16_t channel, int64_t timestamp, double rate, int32_t state) {
  auto* r = static_cast<ProgressReport*>(CoTaskMemAlloc(sizeof(ProgressReport)));
  if (!r) return nullptr;
  // Clears the padding as well, so no leftover heap bytes travel to the receiver.
  std::memset(r, 0, sizeof *r);
  r->channel = channel;
  r->timestamp = timestamp;
  r->state = state;
  r->rate = rate;
  return r;
}
}  // namespace

void SetProgressPosters(ThreadMessagePoster thread, WindowMessagePoster window) {
  g_threadPoster = thread;
  g_windowPoster = window;
}

void UsePlatformProgressPosters() { SetProgressPosters(&PlatformThreadPost, &PlatformWindowPost); }

bool CThreadProgressReporter::Report(ProgressReport* record) {
  // Loaded once, so the null check and the call use the same pointer even when SetProgressPosters
  // runs in between.
  ThreadMessagePoster post = g_threadPoster;
  // The cast through uint16_t prevents sign extension: channel -1 arrives as wParam 0xFFFF.
  return post && post(threadId, messageId, static_cast<WPARAM>(static_cast<uint16_t>(channel)),
                      reinterpret_cast<LPARAM>(record));
}

bool CWindowProgressReporter::Report(ProgressReport* record) {
  WindowMessagePoster post = g_windowPoster;
  return post && post(window, messageId, static_cast<WPARAM>(static_cast<uint16_t>(channel)),
                      reinterpret_cast<LPARAM>(record));
}

HRESULT CThreadProgressReporter::RegisterWith(IPlaybackControl* control) const {
  if (!control) return E_POINTER;
  return control->RegisterProgressReportReceiver(threadId, messageId);
}

HRESULT CWindowProgressReporter::RegisterWith(IPlaybackControl* control) const {
  if (!control) return E_POINTER;
  return control->RegisterProgressReportWindow(window, messageId);
}

// Bypasses the receiver list and progressLock_; the channel travels in the record alone. Thread 0
// is refused before anything is allocated.
bool PostProgressToThread(uint32_t threadId, uint32_t messageId, int16_t channel, int64_t timestamp, double rate,
                          int32_t state) {
  ThreadMessagePoster post = g_threadPoster;
  if (!post || threadId == 0) return false;
  ProgressReport* r = NewRecord(channel, timestamp, rate, state);
  if (!r) return false;
  if (!post(threadId, messageId, 0, reinterpret_cast<LPARAM>(r))) {
    CoTaskMemFree(r);
    return false;
  }
  return true;
}

CProgressSource::~CProgressSource() { RemoveAllReceivers(); }

// The reporter copies the channel now, so a later change of the source's channel reaches only
// receivers added afterwards. Duplicates are kept, and each entry gets its own post.
HRESULT CProgressSource::AddThreadReceiver(uint32_t threadId, uint32_t messageId) {
  if (threadId == 0) return E_INVALIDARG;
  std::lock_guard g(progressLock_);
  receivers_.push_back(std::make_unique<CThreadProgressReporter>(channel, messageId, threadId));
  return S_OK;
}

HRESULT CProgressSource::AddWindowReceiver(HWND window, uint32_t messageId) {
  if (!window) return E_INVALIDARG;
  std::lock_guard g(progressLock_);
  receivers_.push_back(std::make_unique<CWindowProgressReporter>(channel, messageId, window));
  return S_OK;
}

HRESULT CProgressSource::RemoveThreadReceiver(uint32_t threadId) {
  if (threadId == 0) return E_INVALIDARG;
  std::lock_guard g(progressLock_);
  // Drops every entry for the thread, whatever its message id; window reporters never match.
  auto n = std::erase_if(receivers_, [&](auto& r) { return r->MatchesThread(threadId); });
  return n ? S_OK : S_FALSE;
}

HRESULT CProgressSource::RemoveWindowReceiver(HWND window) {
  if (!window) return E_INVALIDARG;
  std::lock_guard g(progressLock_);
  auto n = std::erase_if(receivers_, [&](auto& r) { return r->MatchesWindow(window); });
  return n ? S_OK : S_FALSE;
}

HRESULT CProgressSource::RemoveAllReceivers() {
  std::lock_guard g(progressLock_);
  receivers_.clear();
  return S_OK;
}

void CProgressSource::Report(int64_t timestamp, double rate, int32_t state) {
  std::lock_guard g(progressLock_);
  for (auto& r : receivers_) {
    // One record per receiver, because each delivery ends in its own free. A failed allocation
    // skips this receiver and the loop goes on.
    ProgressReport* record = NewRecord(r->channel, timestamp, rate, state);
    if (!record) continue;
    if (!r->Report(record)) CoTaskMemFree(record);
  }
}

size_t CProgressSource::ReceiverCount() {
  std::lock_guard g(progressLock_);
  return receivers_.size();
}
