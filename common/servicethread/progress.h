// Progress reporting: a renderer keeps a list of receivers (threads or windows)
// and posts each of them a ProgressReport per report. A thread receiver owns and
// frees the record; a window receiver only reads it while it handles the message
// (the window layer frees it then, or when the window is gone before delivery).
// A record whose posting failed is freed by the sender.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "common/servicethread/progress_report.h"
#include "platform/com/com.h"

struct IPlaybackControl;

class CProgressReporter {
 public:
  CProgressReporter(int16_t channel, uint32_t messageId) : channel(channel), messageId(messageId) {}
  virtual ~CProgressReporter() = default;
  virtual bool Report(ProgressReport* record) = 0;
  virtual bool MatchesThread(uint32_t threadId) const = 0;
  virtual bool MatchesWindow(HWND window) const = 0;
  // Registers this reporter's receiver (same target, same message) on a
  // playback control, so a receiver of the renderer also hears the playback.
  // E_POINTER for a null control; else the control's answer.
  virtual HRESULT RegisterWith(IPlaybackControl* control) const = 0;

  int16_t channel;
  uint32_t messageId;
};

class CThreadProgressReporter : public CProgressReporter {
 public:
  CThreadProgressReporter(int16_t channel, uint32_t messageId, uint32_t threadId)
      : CProgressReporter(channel, messageId), threadId(threadId) {}
  bool Report(ProgressReport* record) override;
  bool MatchesThread(uint32_t id) const override { return id == threadId; }
  bool MatchesWindow(HWND) const override { return false; }
  HRESULT RegisterWith(IPlaybackControl* control) const override;
  uint32_t threadId;
};

class CWindowProgressReporter : public CProgressReporter {
 public:
  CWindowProgressReporter(int16_t channel, uint32_t messageId, HWND window)
      : CProgressReporter(channel, messageId), window(window) {}
  bool Report(ProgressReport* record) override;
  bool MatchesThread(uint32_t) const override { return false; }
  bool MatchesWindow(HWND w) const override { return w == window; }
  HRESULT RegisterWith(IPlaybackControl* control) const override;
  HWND window;
};

class CProgressSource {
 public:
  CProgressSource() = default;
  virtual ~CProgressSource();

  HRESULT AddThreadReceiver(uint32_t threadId, uint32_t messageId);
  HRESULT AddWindowReceiver(HWND window, uint32_t messageId);
  HRESULT RemoveThreadReceiver(uint32_t threadId);
  HRESULT RemoveWindowReceiver(HWND window);
  HRESULT RemoveAllReceivers();
  void Report(int64_t timestamp, double rate, int32_t state);
  size_t ReceiverCount();

  int16_t channel = -1;  // 0xFFFF until the owner sets it

 protected:
  std::recursive_mutex progressLock_;
  std::vector<std::unique_ptr<CProgressReporter>> receivers_;
};

// Posts one record (allocated with CoTaskMemAlloc, wParam 0) to a thread's queue;
// frees it when the post fails. False when it was not posted.
bool PostProgressToThread(uint32_t threadId, uint32_t messageId, int16_t channel, int64_t timestamp, double rate,
                          int32_t state);

// How records reach a thread's or a window's queue: the window layer's
// PostThreadMessage and PostMessage unless a test installs its own. Without a
// poster every post fails and the record is freed.
using ThreadMessagePoster = bool (*)(uint32_t threadId, uint32_t message, WPARAM wParam, LPARAM lParam);
using WindowMessagePoster = bool (*)(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
void SetProgressPosters(ThreadMessagePoster thread, WindowMessagePoster window);
// Back to the window layer's PostThreadMessage and PostMessage (the default).
void UsePlatformProgressPosters();
