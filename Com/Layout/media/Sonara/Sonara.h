// CSonara: the audio renderer. Plays a channel's decoded audio through the wave
// layer and is, at the same time, the channel's master clock.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/media/media_results.h"
#include "common/mediafilter/frame_memory.h"
#include "common/mediaif/IClock.h"
#include "common/renderer/irenderer.h"
#include "common/servicethread/progress.h"
#include "common/servicethread/service_thread.h"
#include "platform/wave/wave_out.h"
#include "platform/win/sync.h"

// A queued stream event (start, set-up, stop) of the audio stream.
class CStreamEvent : public CSynchronizedData {
 public:
  CStreamEvent(IMirel* memory, uint16_t channel) : CSynchronizedData(memory), channel(channel) {}
  int32_t GetKind() const override { return 2; }
  virtual media_data_type_t GetMediaDataType() const = 0;
  HRESULT Deliver(stream_type_t type, IMediaFilter* element) override;

  uint16_t channel;
  int32_t streamType = st_audio;
  media_data_t record{};
};

class CStartStreamEvent : public CStreamEvent {
 public:
  using CStreamEvent::CStreamEvent;
  media_data_type_t GetMediaDataType() const override { return mdt_start; }
  const char16_t* GetName() const override { return u"Start Stream Event"; }
};

class CSetupStreamEvent : public CStreamEvent {
 public:
  CSetupStreamEvent(IMirel* memory, uint16_t channel, const media_data_t& setup);
  media_data_type_t GetMediaDataType() const override { return mdt_setup; }
  const char16_t* GetName() const override { return u"Setup Stream Event"; }
};

class CStopStreamEvent : public CStreamEvent {
 public:
  // Without a record: a stop made by the renderer itself (first byte 1).
  CStopStreamEvent(IMirel* memory, uint16_t channel, const media_data_t* stop);
  media_data_type_t GetMediaDataType() const override { return mdt_stop; }
  const char16_t* GetName() const override { return u"Stop Stream Event"; }
};

// The input queue: frames up to a capacity, stream events without limit.
class CFrameBuffer {
 public:
  explicit CFrameBuffer(int32_t capacity) : capacity(capacity) {}
  virtual ~CFrameBuffer() { Clear(); }
  virtual bool IsFull() const { return frameCount >= capacity; }
  HRESULT PushFrame(CSynchronizedData* frame);
  HRESULT PushEvent(CSynchronizedData* event);
  CSynchronizedData* Front();
  CSynchronizedData* Pop();
  void Flush();
  void Clear();
  bool Empty() const { return count_ == 0; }
  // Waits until the queue is empty; false after the bound.
  bool WaitEmpty(std::chrono::milliseconds bound);

  std::recursive_mutex lock;
  int32_t frameCount = 0, eventCount = 0, capacity;

 private:
  void Recount();
  std::deque<CSynchronizedData*> items_;
  std::atomic<size_t> count_{0};
  std::mutex emptyLock_;
  std::condition_variable emptyCv_;
};

class CSonara final : public com::ObjectOn<CSonara, com::Bases<ISonara, IMediaFilter, IClock, ServiceThread, CProgressSource>,
                                           ISonara, IMediaFilter, IClock> {
 public:
  CSonara();
  ~CSonara() override;
  // Fails with the component layer's error when the clock component cannot be found.
  HRESULT FinalConstruct();
  // Live objects in the process (tests).
  static int LiveObjects();
  // Bound of every wait for the device's pending buffers and of a flush.
  static std::atomic<int> drainBoundMs;

  // IRenderer
  HRESULT RegisterProgressReportReceiver(uint32_t thread, uint32_t message) override;
  HRESULT RegisterProgressReportWindow(HWND window, uint32_t message) override;
  HRESULT UnregisterProgressReportReceiver(uint32_t thread) override;
  HRESULT UnregisterProgressReportWindow(HWND window) override;
  HRESULT UnregisterAllProgressReceivers() override;
  HRESULT SetExternalClock(IClock* clock) override;
  // ISonara
  HRESULT SetMute(int32_t bMute) override;
  HRESULT GetMute(int32_t* pbMute) override;

  // IMediaFilter
  HRESULT Initialize(IMirel* pMirel) override;
  HRESULT ConnectTo(uint16_t, stream_type_t, IMediaFilter*, uint32_t*) override { return E_NOTIMPL; }
  HRESULT Disconnect(uint32_t) override { return E_NOTIMPL; }
  HRESULT SetSource(uint16_t nChannelId, stream_type_t type, uint32_t nCookie, IMediaFilter* pSrc) override;
  HRESULT UnsetSource() override;
  HRESULT RequestData(uint32_t, uint64_t) override { return E_NOTIMPL; }
  HRESULT OnMediaEvent(stream_type_t stype, media_data_type_t mdtype, media_data_t data) override;

  // IClock
  HRESULT SetInitTimestamp(int64_t nInitTS) override;
  HRESULT SetRate(double nRate) override;
  HRESULT GetRate(double* pRate) override;
  HRESULT GetTimestamp(int64_t* pTS) override;
  HRESULT put_DisplayLatency(int64_t latency) override;
  HRESULT get_DisplayLatency(int64_t*) override { return E_NOTIMPL; }

  // ServiceThread: the playback thread. It looks again after kRetryWaitMs while a frame waits
  // for the device, and after kIdleWaitMs (or when something is queued) once the input is empty.
  static constexpr uint32_t kRetryWaitMs = 100;
  static constexpr uint32_t kIdleWaitMs = 1000;
  void Run() override;
  void RequestStop() override;

  // For tests.
  bool DeviceOpen();
  size_t PendingBuffers() const { return pending_; }
  bool HasCurrentClock();

 private:
  struct HeaderHolder {
    wave::WaveHeader header;
    std::vector<uint8_t> buffer;
    uint32_t size = 0;
  };

  void HandleEvent(CStreamEvent* e);
  // Device.
  HRESULT Open(uint32_t samplesPerSecond, uint16_t channels, uint16_t bits);
  void Close();
  void RecyclerThread(std::shared_ptr<wave::WaveCallbackQueue> queue);
  bool WriteNext();
  void WriteFrame(CFrame* frame);
  void ResetSyncStart(int64_t pts);
  HRESULT GetPosition(int64_t* us);
  bool IsDrained();
  void StopStream();
  // where: the caller's __PRETTY_FUNCTION__, which its trace names.
  bool WaitNoPending(const char* where);
  // Clock.
  HRESULT DeviceTimestamp(int64_t* ts);
  void MakeInternalClock();
  void ApplyMute(bool mute);
  void SetNoAudio(bool noAudio);
  bool DropLateFrames();
  HRESULT QueueEvent(CStreamEvent* e);
  static void TellSourceWhetherHeard(IMediaFilter* source, bool muted);

  std::recursive_mutex lock_;       // the renderer lock
  std::mutex memoryLock_;
  IMirel* memory_ = nullptr;
  IMediaFilter* source_ = nullptr;
  CFrameBuffer input_{8};
  std::atomic<int32_t> inputState_{4};
  std::atomic<int32_t> streamState_{4};
  win::Event wakeEvent_{true};  // manual reset
  std::atomic<bool> running_{true};
  std::atomic<bool> clockQueried_{false};
  bool liveSound_ = false;  // the stream's play mode is live (playback thread only)
  bool muted_ = true, hasAudio_ = true, externalClockSet_ = false, mutedApplied_ = true;
  double rate_ = 1.0;
  IClock* currentClock_ = nullptr;
  IClock* externalClock_ = nullptr;
  ComPtr<IClassFactory> clockClass_;  // the clock component's, for every internal clock
  HRESULT clockClassFound_ = E_FAIL;

  // Wave output (Part of the device layer).
  int64_t syncStart_ = 0, positionAtSyncStart_ = 0, lastTimestamp_ = 0, expectedNext_ = 0;
  std::mutex deviceLock_;
  std::unique_ptr<wave::WaveStream> device_;
  std::thread recycler_;
  double bytesPerSecond_ = 0;
  uint32_t samplesPerSecond_ = 0;
  uint16_t channels_ = 0, bitsPerSample_ = 0, blockAlign_ = 0;
  std::atomic<uint64_t> pending_{0};
  uint64_t queuedBytes_ = 0, totalBytes_ = 0;
  std::atomic<bool> resync_{true};
  std::mutex headerLock_;
  std::list<std::unique_ptr<HeaderHolder>> freeHeaders_;
  std::list<std::unique_ptr<HeaderHolder>> busyHeaders_;
  uint64_t queueLimit_ = 0;
};
