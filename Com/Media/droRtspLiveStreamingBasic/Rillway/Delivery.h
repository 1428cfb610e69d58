// Frames on their way to the subscribers: the output frame, what a stream's set-up records
// are made of, the subscriber table with its cookies, and each subscriber's queue and
// delivery thread.
#pragma once
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "Com/Media/droRtspLiveStreamingBasic/Rillway/RillwayBase.h"
#include "common/mediafilter/frame_memory.h"

// What a subscriber is told about a stream before its first frame. Made once with the sink
// and shared by every frame of the stream, so a delivery thread never reaches into a sink
// that the event loop may have closed.
struct CStreamSetup {
  enum Kind { kPlain, kExtraData, kG711, kAac };
  CStreamSetup(IMirel* memory, Kind kind, stream_type_t streamType, uint32_t encoding);
  ~CStreamSetup();
  CStreamSetup(const CStreamSetup&) = delete;
  CStreamSetup& operator=(const CStreamSetup&) = delete;

  // Encoding, then the configuration where the codec has one; channel selects the traces.
  HRESULT SetupMediaStream(IMediaFilter* element, uint16_t channel) const;

  IMirel* memory;
  Kind kind;
  stream_type_t streamType;
  uint32_t encoding;
  std::vector<uint8_t> extraData;  // kExtraData: start-coded parameter sets / MPEG-4 configuration
  uint32_t audioBlock[6] = {};     // kG711, kAac
};

// One frame as the subscribers receive it: prefix, bytes and 16 zero bytes in one block.
class COutputFrame : public CFrame {
 public:
  explicit COutputFrame(IMirel* memory) : CFrame(memory) {}
  COutputFrame(const COutputFrame&) = default;
  // false when the memory manager could not supply the block.
  bool Fill(const uint8_t* prefix, size_t prefixLength, const uint8_t* bytes, size_t size, size_t padding);
  HRESULT DeliverTo(IMediaFilter* filter) const;

  std::shared_ptr<const CStreamSetup> setup;
  int32_t streamType = 0;
  bool endsAccessUnit = false;  // the camera marked it the last piece of its picture
  bool recordOnly = false;      // of a stream the client records but does not decode: for the recorder alone
  uint32_t picturesDroppedBefore = 0;  // pictures the subscriber's queue dropped just before this one
  uint8_t sessionNumber = 0;
};

class CSubscriber;

// Whether a queued frame wakes the delivery thread. The element takes a picture whole, so video
// wakes it once a picture, at the piece the camera marked as its last, not for each slice and
// parameter set before it: a wake-up costs more than the copy of a slice. A stream that has
// marked no picture's end wakes it at every frame; one whose mark was lost (the packet went)
// wakes it when the next picture begins, and the thread's own time-out bounds the rest.
class CPictureWake {
 public:
  bool Wakes(int32_t streamType, int64_t pts, bool endsAccessUnit);

 private:
  bool marksPictures_ = false;
  bool heldBack_ = false;  // frames were queued without a wake-up
  int64_t heldBackPts_ = 0;
};

// Whether a frame queued for the recorder wakes its delivery thread. The recorder writes into a
// file it hands to the disk every few hundred milliseconds, so a wake-up for every picture and
// every sound packet buys it nothing: it is woken at most once every kRecorderBatch, and the
// frames queued in between go with the next wake-up, or at the thread's own time-out (200 ms)
// when the stream pauses. That adds at most kRecorderBatch to the time a fault is noticed in.
class CBatchWake {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kRecorderBatch = std::chrono::milliseconds(100);
  bool Wakes(Clock::time_point now) {
    if (woken_ && now - lastWake_ < kRecorderBatch) return false;
    woken_ = true;
    lastWake_ = now;
    return true;
  }

 private:
  bool woken_ = false;
  Clock::time_point lastWake_{};
};

// A subscriber's bounded queue and delivery thread.
class CAutoDeliverBuffer : public CRillwayThread {
 public:
  CAutoDeliverBuffer(CSubscriber* subscriber, uint32_t limit);
  ~CAutoDeliverBuffer() override;

  // Queues the frame for the delivery thread, or hands it over at once (see DeliverNow).
  void Push(const COutputFrame& frame);
  // How far behind a live decoder's queue may fall before a key frame lets it skip ahead (ms).
  static constexpr int64_t kLiveBehindMs = 500;
  // Empties the queue, sends flush (when started) and stop; no payload of an earlier frame
  // reaches the element after it returns. With deliverQueued the frames already queued are handed
  // over first (the camera ended its stream: what arrived whole is kept), waiting at most
  // kDrainMs in all for an element that says its queue is full.
  void StopDelivering(bool deliverQueued = false);
  static constexpr int kDrainMs = 2000;
  void Run() override;
  void RequestStop() override;
  // A queue holds at most `limit` frames; with spanMs above 0 it is sized by time instead: it
  // overflows only when its frames span more than spanMs of the stream (or reach `limit`).
  void SetLimit(uint32_t limit, int64_t spanMs = 0) {
    limit_.store(limit);
    spanMs_.store(spanMs);
  }
  void Wake() { wake_.Set(); }
  size_t QueuedFrames();
  size_t QueuedBytes();
  // The delivery thread runs its loop (tests).
  bool ThreadRunning() const { return threadRunning_.load(); }
  uint64_t DroppedFrames();

  // Held while the element is called with a frame or its set-up (guards startedMask too).
  std::mutex deliverLock;

 private:
  void DeliverQueued();  // under deliverLock
  // A live picture's decoder takes a frame into a queue of its own, at once: when nothing waits
  // before the frame and no delivery is under way, the caller (the event loop) hands it over
  // itself, which spares the delivery thread a wake-up a picture, the costliest step of a
  // picture's way here after the network's own. A refused frame stays queued first in line, as
  // the thread keeps one, for the thread to offer again when the element asks or its wait ends.
  // false when the frame is to be queued as usual.
  bool DeliverNow(const COutputFrame& frame);
  void SkipToKeyFrame(const COutputFrame& key);  // under queueLock_
  // The recorder's queue overflowed: whole groups of pictures go (under queueLock_).
  void DropGroups(const COutputFrame& incoming);
  void CountDropped(const COutputFrame& frame);  // under queueLock_
  std::unique_ptr<COutputFrame> TakeFront();     // under queueLock_; the queue is not empty
  void CountBytes();                             // under queueLock_, after frames were dropped

  CSubscriber* subscriber_;
  std::mutex queueLock_;
  std::deque<std::unique_ptr<COutputFrame>> queue_;
  size_t queuedBytes_ = 0;  // of the frames in queue_
  bool waitKey_ = false;     // after an overflow: video resumes at a key frame
  CPictureWake pictureWake_;  // under queueLock_
  CBatchWake batchWake_;      // under queueLock_; the recorder's
  uint64_t dropped_ = 0;
  // The recorder's: pictures dropped since the last one queued, told with the next one queued.
  uint32_t droppedPictures_ = 0;
  int64_t lastDroppedPts_ = INT64_MIN;
  // Frames of the group under way kept at the recorder's last overflow: while they drain, the
  // queue may span twice its time, so that group is not cut after all.
  size_t groupTail_ = 0;
  CEvent wake_{true};
  std::atomic<bool> running_{true};
  std::atomic<bool> threadRunning_{false};  // Run is under way: what it would deliver may go at once
  // The thread sleeps without a time-out (its queue was empty); written by it under queueLock_.
  bool untimed_ = false;
  std::atomic<uint32_t> limit_;
  std::atomic<int64_t> spanMs_{0};
};

class CSubscriber {
 public:
  CSubscriber(IMediaFilter* filter, uint16_t channel, int32_t type, uint32_t cookie);
  ~CSubscriber();
  CSubscriber(const CSubscriber&) = delete;
  CSubscriber& operator=(const CSubscriber&) = delete;

  // On the delivery thread, under delivery->deliverLock.
  HRESULT DeliverToSubscriber(const COutputFrame& frame);
  // On the event-loop thread: an audio-only subscriber of a session without audio.
  void DeliverNoAudioFlag(const COutputFrame& frame);
  // Queues that carry video are sized by time: after a loss the reorder window of a UDP stream
  // hands over what it held in one burst, and a camera that cuts its pictures into many slices
  // sends many frames a picture, so a burst holds more frames than a count-sized queue; the live
  // view and the recording must not lose what arrived whole. They overflow only when the element
  // falls more than kVideoSpanMs of the stream behind (the frame cap bounds memory when times are
  // broken). Sound alone comes a frame a packet and keeps its count.
  static uint32_t LimitFor(int32_t type) { return (type & st_video) ? kVideoFrameCap : 24; }
  static int64_t SpanFor(int32_t type) { return (type & st_video) ? kVideoSpanMs : 0; }
  static constexpr int64_t kVideoSpanMs = 4000;
  static constexpr uint32_t kVideoFrameCap = 4096;
  // And whatever the count and the span, a queue holds at most this many bytes: a broken or hostile
  // camera's frames of many megabytes must not take the client's memory (a 4K camera's 4 s are
  // about 10 MB).
  static constexpr size_t kMaxQueuedBytes = 32u << 20;

  uint16_t channel;
  std::atomic<int32_t> type;
  // The session brings no video the recorder receives: its sound starts the recording.
  std::atomic<bool> noVideo{false};
  uint32_t cookie;
  IMediaFilter* filter;
  int32_t startedMask = 0;  // under delivery->deliverLock
  std::unique_ptr<CAutoDeliverBuffer> delivery;

 private:
  HRESULT SendStart(bool noAudio, const COutputFrame& frame, stream_type_t sessionType);
};

class CSubscriberList {
 public:
  ~CSubscriberList() { Clear(); }
  // S_OK for a new subscriber, S_FALSE when the element was one already (its type replaced).
  HRESULT Add(IMediaFilter* element, uint16_t channel, int32_t type, uint32_t* cookie);
  CSubscriber* Find(uint32_t cookie);
  HRESULT Remove(uint32_t cookie);
  HRESULT Wake(uint32_t cookie);
  void Dispatch(const COutputFrame& frame);
  // deliverQueued: see CAutoDeliverBuffer::StopDelivering.
  void StopAll(bool deliverQueued = false);
  void SetNoAudio(bool noAudio);
  void SetNoVideo(bool noVideo);
  void Clear();
  std::recursive_mutex& Lock() { return lock_; }

 private:
  std::recursive_mutex lock_;
  std::vector<std::unique_ptr<CSubscriber>> entries_;
  bool noAudio_ = false;
  bool noVideo_ = false;
  friend class CAutoDeliverBuffer;
};
