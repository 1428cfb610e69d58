// The RTSP side of the source: the stream sinks per codec, one connection attempt
// (CSessionClient) and the channel context that runs the library's event loop and reconnects.
#pragma once
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Com/Media/droRtspLiveStreamingBasic/Rillway/Delivery.h"
#include "Com/Media/droRtspLiveStreamingBasic/Rillway/RillwayBase.h"
#include "common/mediaif/IRillway.h"
#include "platform/rtsp/include/rtsp/Rtsp.hh"

class CRTSPContext;

// Receives one stream's frames, stamps them and hands them to the subscribers.
class CSubscriptionSink : public rtsp::MediaSink {
 public:
  // The sink for a sub-session's medium and codec, or null (with the reason written) when
  // there is none.
  static CSubscriptionSink* Create(CRTSPContext& context, rtsp::MediaSubsession& subsession, uint64_t* activity);

  // The receive buffer starts small and grows with the frames the stream brings, up to the
  // library's largest frame; a frame that still does not fit is dropped, never delivered cut.
  static constexpr unsigned kInitialReceiveBuffer = 64 * 1024;
  static constexpr unsigned kMaxReceiveBuffer = rtsp::kMaxFrameSize;

  CSubscriptionSink(CRTSPContext& context, rtsp::MediaSubsession& subsession, uint64_t* activity,
                    stream_type_t streamType, uint32_t encoding);
  ~CSubscriptionSink() override;

  stream_type_t streamType() const { return streamType_; }
  // A stream the client records but does not decode: its frames go to the recorder alone.
  bool recordOnly() const { return recordOnly_; }
  const char* codecName() const { return subsession_.codecName(); }
  unsigned timestampFrequency() const;
  // The frame-time rules (tests reach them through here).
  CTimestampTracker timestamps;

 protected:
  bool continuePlaying() override;
  // The codec's step before the common one: frame type and prefix.
  virtual void ClassifyFrame(const uint8_t* data, unsigned size) { (void)data, (void)size; }
  virtual void AfterFrame(unsigned size) { (void)size; }
  // The stream's set-up records; made once, right after construction.
  virtual std::shared_ptr<CStreamSetup> MakeSetup();
  // bytes: the frame as the library delivered it (its view, else the receive buffer).
  void ProcessFrame(const uint8_t* bytes, unsigned size, unsigned truncated, timeval pts);

  IMirel* memory_;
  CChannelInfo* settings_;
  CSubscriberList* subscribers_;
  rtsp::MediaSubsession& subsession_;
  uint64_t* activity_;
  stream_type_t streamType_;
  uint32_t encoding_;
  uint64_t lastArrival_ = 0;
  // Not zero-filled: the source writes before it is read. The library's RTP sources hand their
  // frames over as views and leave it untouched; it serves a source that cannot.
  std::unique_ptr<uint8_t[]> receiveBuffer_;
  unsigned receiveCapacity_ = 0;
  uint64_t tooLargeSeen_ = 0;  // frames the library dropped as too large, when last looked at
  int32_t frameType_ = ft_noidr;
  bool startCoded_ = false;  // the frame goes out behind a start code (set by ClassifyFrame)
  int64_t frameInterval_ = 0;
  int64_t audioDuration_ = 0;
  std::shared_ptr<const CStreamSetup> setup_;
  bool recordOnly_ = false;
  COutputFrame out_;  // the frame handed to the subscribers; its block only while it is handed
  static constexpr double kLateMargin = 0.066666;
  static constexpr unsigned kPadding = 16;

 private:
  static void AfterGettingFrame(void* self, unsigned size, unsigned truncated, timeval pts, unsigned duration);
  static unsigned char* GrowReceiveBuffer(void* self, unsigned needed, unsigned* newSize);
  void OnFrame(unsigned size, unsigned truncated, timeval pts);
  // Says so when the library dropped frames too large to be assembled.
  void ReportFramesTooLarge();
};

// One connection attempt: DESCRIBE, SETUP per stream, PLAY, and the end of it.
class CSessionClient : public rtsp::RTSPClient {
 public:
  // A connection that is not made within this window gives way to a new attempt: a camera that was
  // switched off answers no connection at all, and the system's own retries of an unanswered
  // connection grow to many seconds apart, so the one in flight would notice its return late.
  static constexpr uint64_t kConnectWindowMs = 2000;
  // Pictures that stop for this long make the client ask the camera whether it still serves the
  // session (GET_PARAMETER): a camera that restarted has forgotten it, and the attempt ends at once
  // instead of after the whole time-out.
  static constexpr uint64_t kProbeAfterMs = 2000;
  // A session played over UDP that brings not one RTP packet within this time after PLAY is behind
  // something that drops datagrams (a firewall): the attempt ends and UDP gives way to TCP.
  static constexpr uint64_t kUdpSilentMs = 3000;

  static CSessionClient* Create(CRTSPContext& context, const rtsp::Authenticator* credentials);
  void SendDescribe();
  // Channel events and subscribers stopped when playing, sinks closed, TEARDOWN when a sink was
  // active; the client closes itself.
  void Teardown();
  // At shutdown: sinks, session and client closed, no TEARDOWN, no events.
  void CloseQuietly();
  // ChannelDisconnected and the subscribers stopped, when it played.
  // deliverQueued: the camera ended the stream, so what it sent before is still handed over.
  void EndPlaying(bool deliverQueued = false);

  uint64_t LastSignOfLife() const { return std::max(lastActivity, lastFrame); }
  bool IsStale(uint64_t now) const { return double(now - LastSignOfLife()) / 1000.0 > timeout; }
  // No connection to the camera within the connect window.
  bool ConnectingTooLong(uint64_t now) const {
    return !described_ && isConnecting() && now - created_ > kConnectWindowMs;
  }
  // Why a stale attempt ended.
  AttemptEnd StaleReason() const;
  // Played over UDP for kUdpSilentMs, and no stream set up over UDP brought an RTP packet.
  bool UdpSilent(uint64_t now) const;
  // The streams were set up over the RTSP connection (TCP).
  bool UsedTcp() const { return tcp_; }
  // Asks the camera about the session once the pictures stopped for kProbeAfterMs (one question
  // at a time); an answer that it no longer serves it ends the attempt.
  void ProbeWhenSilent(uint64_t now);
  // What became of the camera's video or audio stream; the codec it is described with ("" when none).
  eStreamState StreamState(stream_type_t type, std::string* codec) const;
  bool playing = false;
  std::shared_ptr<CEvent> playingEvent = std::make_shared<CEvent>(true);
  std::vector<CSubscriptionSink*> sinks;
  uint64_t lastActivity = 0;  // answers of the camera, BYE
  uint64_t lastFrame = 0;     // the last frame of any stream (the sinks write it); 0 before the first
  double timeout = 15;
  bool usedAlternate = false;  // the attempt went to the alternate URL

 private:
  CSessionClient(CRTSPContext& context, const std::string& url, const rtsp::Authenticator* credentials);
  ~CSessionClient() override = default;

  static void OnDescribe(rtsp::RTSPClient* c, int code, char* text);
  static void OnSetup(rtsp::RTSPClient* c, int code, char* text);
  static void OnPlay(rtsp::RTSPClient* c, int code, char* text);
  static void OnProbe(rtsp::RTSPClient* c, int code, char* text);
  static void OnBye(void* subsession);
  static void OnAfterPlaying(void* subsession);
  void SetupSession(const char* sdp);
  void SetupNextSubsession();
  void CreateSink(rtsp::MediaSubsession& s);
  void CloseSession(bool sendTeardown);

  CRTSPContext& context_;
  std::string urlInUse_;
  std::string serverHost_;
  uint64_t created_ = 0;
  uint64_t playedAt_ = 0;  // when PLAY was answered; 0 before
  bool described_ = false;
  bool authFailed_ = false;
  bool tcp_ = false;          // the transport of this attempt's SETUP requests
  bool transportSaid_ = false;  // the trace said which transport the attempt uses
  bool probePending_ = false;
  uint64_t lastProbe_ = 0;
  rtsp::MediaSession* mediaSession_ = nullptr;
  std::unique_ptr<rtsp::MediaSubsessionIterator> iterator_;
  rtsp::MediaSubsession* current_ = nullptr;
  bool hasAudio_ = false;
  // Streams described with a codec no sink serves: told as channel events once playing.
  struct Unsupported {
    stream_type_t type;
    std::string codec;
  };
  std::vector<Unsupported> unsupported_;
  std::unique_ptr<rtsp::Authenticator> credentials_;
};

// Scheduler whose every step runs under the channel's main lock and yields up to 1 ms to an
// announced operation. A step sleeps until a socket, a task, a stop or an announced operation
// wants it (each of those wakes it): a channel that turned every 10 ms to look cost each stream
// three needless wake-ups a picture. The bound only limits what a missed wake-up could cost.
class CRTSPContext;
class SynchronizedTaskScheduler : public rtsp::BasicTaskScheduler {
 public:
  static constexpr unsigned kLongestStepUs = 250000;
  explicit SynchronizedTaskScheduler(CRTSPContext& context)
      : BasicTaskScheduler(kLongestStepUs), context_(context) {}
  void doEventLoop(char volatile* watchVariable) override;

 private:
  CRTSPContext& context_;
};

// Announcement of operations in progress, so the event loop lets them have the main lock.
class CAnnouncement {
 public:
  void Enter() {
    std::lock_guard g(busyLock_);
    busyCount_.fetch_add(1, std::memory_order_relaxed);
  }
  void Leave() {
    std::lock_guard g(busyLock_);
    if (busyCount_.fetch_sub(1, std::memory_order_relaxed) == 1) idle_.notify_all();
  }
  // True when nothing is announced within the bound. The loop asks before every step: with
  // nothing announced it answers without the lock and the clock a timed wait would take.
  bool WaitIdle(int ms) {
    if (busyCount_.load(std::memory_order_acquire) == 0) return true;
    std::unique_lock g(busyLock_);
    return idle_.wait_for(g, std::chrono::milliseconds(ms), [this] { return busyCount_.load() == 0; });
  }

 private:
  std::mutex busyLock_;
  std::condition_variable idle_;
  std::atomic<int32_t> busyCount_{0};  // written under busyLock_
};

class CRTSPContext : public CRillwayThread {
 public:
  CRTSPContext();
  ~CRTSPContext() override;
  // Starts the event loop (once the whole object is built).
  bool StartLoop();
  // Stops and joins the event loop; the client is closed on its way out.
  void StopLoop();

  void Run() override;
  void RequestStop() override;
  void OnLoopExit() override;

  // On the event-loop thread, under mainLock.
  void SendChannelEvent(eChannelEventType event);
  void CheckConnection();
  // Makes a session client for the current attempt and sends DESCRIBE; false when it failed.
  bool StartClient();
  // The attempt of `which` (when it is still the current one) is over: it stops playing at once and
  // is closed after the current step (it may be the caller); the next attempt is planned.
  void EndAttempt(CSessionClient* which, AttemptEnd why);

  std::string programName;
  char stopFlag = 0;  // read and written atomically
  CChannelInfo settings;
  CSubscriberList subscribers;
  IMirel* memory = nullptr;
  IChannelEventSink* eventSink = nullptr;  // one reference
  std::unique_ptr<rtsp::Authenticator> authenticator;
  CSessionClient* client = nullptr;
  std::atomic<bool> channelOpened{false};  // OpenChannel succeeded (read without the main lock)
  CReconnectPlan plan;
  std::recursive_mutex mainLock;
  CAnnouncement announcement;
  std::unique_ptr<SynchronizedTaskScheduler> scheduler;
  rtsp::BasicUsageEnvironment* environment = nullptr;

  // The playing event of the current client, for waits without the main lock.
  std::shared_ptr<CEvent> ReadyEvent();
  void SetReadyEvent(std::shared_ptr<CEvent> e);

 private:
  static void CheckTask(void* self);
  static void RetryTask(void* self);
  static void CloseRetiredTask(void* self);
  rtsp::TaskToken checkTask_ = nullptr;
  rtsp::TaskToken retryTask_ = nullptr;  // the next attempt, while none runs
  rtsp::TaskToken closeTask_ = nullptr;
  std::vector<CSessionClient*> retired_;  // ended attempts, closed by closeTask_
  std::mutex readyLock_;
  std::shared_ptr<CEvent> readyEvent_;
};

// An announced operation under the main lock, for the scope of the object.
class CAnnounced {
 public:
  explicit CAnnounced(CRTSPContext& c) : c_(c) {
    c_.announcement.Enter();
    // The loop holds the lock while it waits for its sockets: it is told to let go now.
    if (c_.scheduler) c_.scheduler->wakeUp();
    c_.mainLock.lock();
  }
  ~CAnnounced() {
    c_.mainLock.unlock();
    c_.announcement.Leave();
  }

 private:
  CRTSPContext& c_;
};

// Codec details the sinks use (tests call them directly).
// Start-coded parameter sets of "sprop-parameter-sets" followed by 16 zero bytes; empty when none.
std::vector<uint8_t> BuildH264ExtraData(const char* spropParameterSets);
// The MPEG-4 "config" bytes followed by 16 zero bytes; empty when none.
std::vector<uint8_t> BuildMpeg4ExtraData(const char* config);
frame_type_t H264FrameType(const uint8_t* data, unsigned size);
// True when an H.264 sequence parameter set allows pictures to be sent ahead of pictures shown
// before them: every profile but Baseline (which has no B-slices).
bool H264SpsMayReorder(const uint8_t* sps, size_t size);
frame_type_t Mpeg4FrameType(const uint8_t* data, unsigned size);
// H.265: pictures a decoder can start from (IRAP), parameter sets, the rest.
frame_type_t H265FrameType(const uint8_t* data, unsigned size);
// Start-coded VPS, SPS and PPS of "sprop-vps", "sprop-sps", "sprop-pps" followed by 16 zero bytes;
// empty when none.
std::vector<uint8_t> BuildH265ExtraData(const char* vps, const char* sps, const char* pps);
// The encoding code and stream type of a medium and codec; false when no sink serves it. A codec
// the client records but does not decode sets *recordOnly (may be null: then such codecs answer false).
bool SinkKindFor(const char* medium, const char* codec, stream_type_t* type, uint32_t* encoding,
                 bool* recordOnly = nullptr);
