#include "Com/Media/droRtspLiveStreamingBasic/Rillway/Delivery.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/media/media_constants.h"
#include "common/media/media_results.h"
#include "platform/win/trace.h"

// ---------------------------------------------------------------- stream set-up

CStreamSetup::CStreamSetup(IMirel* m, Kind k, stream_type_t st, uint32_t enc)
    : memory(m), kind(k), streamType(st), encoding(enc) {
  if (memory) memory->AddRef();
}

CStreamSetup::~CStreamSetup() {
  if (memory) memory->Release();
}

namespace {
HRESULT SendBlock(IMediaFilter* element, IMirel* memory, stream_type_t st, const void* bytes, uint32_t size,
                  HRESULT* elementResult) {
  BYTE* block = nullptr;
  // A zero-length configuration still travels as a record (an H.264 stream without parameter sets).
  if (FAILED(memory->Alloc(&block, size ? size : 1, 0)) || !block) return E_OUTOFMEMORY;
  if (size) std::memcpy(block, bytes, size);
  media_data_t d{};
  d.setup.action = sa_set_config;
  d.setup._u.config.pData = block;
  d.setup._u.config.nDataLength = size;
  *elementResult = element->OnMediaEvent(st, mdt_setup, d);
  memory->Free(block);
  return S_OK;
}
}  // namespace

HRESULT CStreamSetup::SetupMediaStream(IMediaFilter* element, uint16_t channel) const {
  media_data_t d{};
  d.setup.action = sa_set_encoding;
  d.setup._u.encoding.nEncoding = encoding;
  HRESULT hr = element->OnMediaEvent(streamType, mdt_setup, d);
  const char* name = StreamTypeName(streamType);
  if (channel == 0 && (kind != kExtraData || SUCCEEDED(hr)))
    TRELO_TRACE(kRwTrace, "[Ch#%02u][%s] Delivered Stream Setup Event (Set Encoding)\n", 0u, name);
  if (kind == kPlain) return hr;
  if (FAILED(hr)) return hr;
  if (kind == kG711 && encoding != kEncodingUlaw && encoding != kEncodingAlaw) return E_MEDIA_UNSUPPORTED_ENCODING;
  HRESULT answer = S_OK;
  HRESULT alloc = kind == kExtraData
                      ? SendBlock(element, memory, streamType, extraData.data(), uint32_t(extraData.size()), &answer)
                      : SendBlock(element, memory, streamType, audioBlock, sizeof audioBlock, &answer);
  if (FAILED(alloc)) return alloc;
  if (channel == 0) TRELO_TRACE(kRwTrace, "[Ch#%02u][%s] Delivered Stream Setup Event (Set Config)\n", 0u, name);
  if (kind == kExtraData) return FAILED(answer) ? answer : S_OK;
  if (kind == kG711) return FAILED(answer) ? E_MEDIA_SETUP_REFUSED : hr;
  return FAILED(answer) ? E_FAIL : S_OK;
}

// ---------------------------------------------------------------- output frame

bool COutputFrame::Fill(const uint8_t* prefix, size_t prefixLength, const uint8_t* bytes, size_t size,
                        size_t padding) {
  ReleaseData();
  size_t total = prefixLength + size + padding;
  if (!memory || total > UINT32_MAX) return false;
  BYTE* block = nullptr;
  if (FAILED(memory->Alloc(&block, uint32_t(total), 0)) || !block) return false;
  if (prefixLength) std::memcpy(block, prefix, prefixLength);
  if (size) std::memcpy(block + prefixLength, bytes, size);
  std::memset(block + prefixLength + size, 0, padding);
  data = block;
  length = uint32_t(total);
  return true;
}

HRESULT COutputFrame::DeliverTo(IMediaFilter* filter) const {
  media_data_t d{};
  d.write_payload.type = static_cast<frame_type_t>(frameType);
  d.write_payload.flags = (endsAccessUnit ? kPayloadEndsAccessUnit : 0) | (picturesDroppedBefore ? kPayloadAfterDrop : 0);
  d.write_payload.nPTS = uint64_t(pts);
  d.write_payload.pData = data;
  d.write_payload.nDataLength = length;
  if (picturesDroppedBefore) d.write_payload.pUserData = DroppedPicturesUserData(picturesDroppedBefore);
  return filter->OnMediaEvent(static_cast<stream_type_t>(streamType), mdt_write_payload, d);
}

// ---------------------------------------------------------------- subscriber

CSubscriber::CSubscriber(IMediaFilter* f, uint16_t ch, int32_t t, uint32_t c)
    : channel(ch), type(t), cookie(c), filter(f) {
  filter->AddRef();
  delivery = std::make_unique<CAutoDeliverBuffer>(this, LimitFor(t));
  delivery->SetLimit(LimitFor(t), SpanFor(t));
}

CSubscriber::~CSubscriber() {
  delivery.reset();  // stops and joins the thread before the element goes
  filter->Release();
}

HRESULT CSubscriber::SendStart(bool noAudio, const COutputFrame& frame, stream_type_t sessionType) {
  int32_t t = type.load();
  media_data_t start{};
  start.start.pUserData = PlayModeUserData(pm_live);
  HRESULT hr = filter->OnMediaEvent(static_cast<stream_type_t>(t), mdt_start, start);
  if (FAILED(hr) && !noAudio) return hr;
  if (channel == 0)
    TRELO_TRACE(kRwTrace, "[Ch#%02u][%s] Delivered Stream Start Event%s\n", 0u, StreamTypeName(t),
                noAudio ? " (No Audio)" : "");
  media_data_t s{};
  s.setup.action = sa_init_session;
  s.setup._u.session.nNoAudioStream = noAudio ? 1 : 0;
  s.setup._u.session.nSyncSessionNo = frame.sessionNumber;
  s.setup._u.session.nInitRealTime = 0;
  s.setup._u.session.nInitStreamTime = uint64_t(frame.pts);
  hr = filter->OnMediaEvent(sessionType, mdt_setup, s);
  if (FAILED(hr) && !noAudio) return hr;
  if (channel == 0)
    TRELO_TRACE(kRwTrace, "[Ch#%02u][%s] Delivered Stream Setup Event (Init Sync Session%s)\n", 0u,
                StreamTypeName(t), noAudio ? "/No Audio" : "");
  return S_OK;
}

HRESULT CSubscriber::DeliverToSubscriber(const COutputFrame& frame) {
  int32_t t = type.load();
  int32_t st = frame.streamType;
  if (!(st & t)) return E_MEDIA_STREAM_TYPE;
  if (startedMask & st) return frame.DeliverTo(filter);
  if (t == (st_video | st_audio)) {
    if (st == st_video) {
      if (frame.frameType != ft_idr && frame.frameType != ft_decoder_data) return S_FALSE;
    } else if (st == st_audio) {
      if (!(startedMask & st_video) && !noVideo.load()) return S_FALSE;
    } else {
      return E_MEDIA_STREAM_TYPE;
    }
  } else if (frame.frameType == ft_noidr) {
    return S_FALSE;
  }
  if (t == st_video || t == st_audio || (t == (st_video | st_audio) && startedMask == 0)) {
    HRESULT hr = SendStart(false, frame, static_cast<stream_type_t>(st));
    if (FAILED(hr)) return hr;
  }
  if (frame.setup) {
    HRESULT hr = frame.setup->SetupMediaStream(filter, channel);
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = frame.DeliverTo(filter);
  startedMask |= st;
  return hr;
}

void CSubscriber::DeliverNoAudioFlag(const COutputFrame& frame) {
  std::lock_guard g(delivery->deliverLock);
  if (startedMask & st_audio) return;
  SendStart(true, frame, st_audio);
  startedMask |= st_audio;
}

// ---------------------------------------------------------------- queue and delivery thread

CAutoDeliverBuffer::CAutoDeliverBuffer(CSubscriber* subscriber, uint32_t limit)
    : subscriber_(subscriber), limit_(limit) {}

CAutoDeliverBuffer::~CAutoDeliverBuffer() {
  StopAndJoin(__PRETTY_FUNCTION__);
  std::lock_guard g(queueLock_);
  queue_.clear();
}

void CAutoDeliverBuffer::RequestStop() {
  running_.store(false);
  wake_.Set();
}

size_t CAutoDeliverBuffer::QueuedFrames() {
  std::lock_guard g(queueLock_);
  return queue_.size();
}

size_t CAutoDeliverBuffer::QueuedBytes() {
  std::lock_guard g(queueLock_);
  return queuedBytes_;
}

void CAutoDeliverBuffer::CountBytes() {
  queuedBytes_ = 0;
  for (const auto& f : queue_) queuedBytes_ += f->length;
}

uint64_t CAutoDeliverBuffer::DroppedFrames() {
  std::lock_guard g(queueLock_);
  return dropped_;
}

namespace {
bool StartsGroup(const COutputFrame& f) {
  return f.streamType == st_video && (f.frameType == ft_idr || f.frameType == ft_decoder_data);
}
}  // namespace

bool CAutoDeliverBuffer::DeliverNow(const COutputFrame& frame) {
  std::unique_lock d(deliverLock, std::try_to_lock);
  if (!d.owns_lock() || !threadRunning_.load() || !running_.load()) return false;
  {
    std::lock_guard g(queueLock_);
    if (!queue_.empty() || waitKey_) return false;
  }
  const HRESULT hr = subscriber_->DeliverToSubscriber(frame);
  if (hr == S_MEDIA_QUEUE_FULL || FAILED(hr)) {
    // Nobody else queues (frames come from this caller alone) or takes (the delivery lock is
    // held): the queue is still empty. A thread asleep without a time-out is told of the frame,
    // so it is offered again however long the stream pauses.
    std::unique_lock g(queueLock_);
    queue_.push_back(std::make_unique<COutputFrame>(frame));
    queuedBytes_ += frame.length;
    if (untimed_) {
      g.unlock();
      wake_.Set();
    }
  }
  return true;
}

void CAutoDeliverBuffer::Push(const COutputFrame& frame) {
  int32_t t = subscriber_->type.load();
  if (!(frame.streamType & t)) return;
  // Only a live picture's decoder: the recorder is woken in batches already, and sound may go
  // to elements (taps) whose work the event loop must not wait for.
  if (t == st_video && DeliverNow(frame)) return;
  std::unique_lock g(queueLock_);
  // The recorder takes both streams: what it misses is missing from the clip, so it loses whole
  // groups of pictures and says so; a decoder only needs to catch up.
  const bool recorder = t == (st_video | st_audio);
  if (recorder && waitKey_ && frame.streamType == st_video && !StartsGroup(frame)) {
    CountDropped(frame);
    return;
  }
  const int64_t span = spanMs_.load() * (groupTail_ > 0 ? 2 : 1);
  const bool full = queue_.size() >= limit_.load() ||
                    (span > 0 && !queue_.empty() && std::llabs(frame.pts - queue_.front()->pts) > span) ||
                    (!queue_.empty() && queuedBytes_ + frame.length > CSubscriber::kMaxQueuedBytes);
  if (full && recorder) {
    DropGroups(frame);
  } else if (full) {
    // The element does not keep up. A decoder cannot go on from an arbitrary frame after a gap,
    // so video waits for the next key frame.
    size_t n = queue_.size();
    queue_.clear();
    queuedBytes_ = 0;
    dropped_ += n;
    waitKey_ = (t & st_video) != 0;
    TRELO_TRACE(kRwTrace,
                "[Ch#%02u][%s] Delivery queue overflow: %zu frames dropped; resuming at the next key frame.\n",
                unsigned(subscriber_->channel), StreamTypeName(t), n);
  }
  if (waitKey_ && frame.streamType == st_video) {
    if (!StartsGroup(frame)) {
      if (recorder) CountDropped(frame);
      else ++dropped_;
      return;
    }
    waitKey_ = false;
  }
  if (t == st_video && frame.frameType == ft_idr) SkipToKeyFrame(frame);
  queue_.push_back(std::make_unique<COutputFrame>(frame));
  queuedBytes_ += frame.length;
  if (recorder && frame.streamType == st_video && droppedPictures_) {
    // Units that lead a picture (a delimiter) may have gone while the picture itself comes.
    if (frame.pts == lastDroppedPts_) --droppedPictures_;
    queue_.back()->picturesDroppedBefore = droppedPictures_;
    droppedPictures_ = 0;
    lastDroppedPts_ = INT64_MIN;
  }
  // A frame held back without a wake-up still needs the thread's time-out: a thread that sleeps
  // without one is woken.
  if (recorder ? !batchWake_.Wakes(CBatchWake::Clock::now())
               : (!pictureWake_.Wakes(frame.streamType, frame.pts, frame.endsAccessUnit) && !untimed_))
    return;
  // Set with the queue's lock let go, so the woken thread does not wait for it first. No wake-up
  // is lost: the thread resets the event only under that lock, and only with the queue empty.
  g.unlock();
  wake_.Set();
}

void CAutoDeliverBuffer::CountDropped(const COutputFrame& frame) {
  ++dropped_;
  // A picture may come in several frames (slices) that share its time; parameter sets are no
  // picture, and may carry the time of the picture before them.
  if (frame.streamType == st_video && frame.frameType != ft_decoder_data && frame.pts != lastDroppedPts_) {
    ++droppedPictures_;
    lastDroppedPts_ = frame.pts;
  }
}

// The recorder fell more than the queue's span behind (a stalled disk, a starved thread). The
// group of pictures it is writing keeps its end; what follows goes, from the next group's key
// frame to the key frame after the queue, so the clip holds whole groups with a gap between them.
// Only when the group under way alone spans the whole queue does its end go too.
void CAutoDeliverBuffer::DropGroups(const COutputFrame& incoming) {
  size_t cut = 0;
  bool otherSeen = false, groupStartsQueue = false, videoSeen = false;
  for (size_t i = 0; i < queue_.size() && !cut; ++i) {
    const COutputFrame& f = *queue_[i];
    if (f.streamType != st_video) continue;
    if (!videoSeen) groupStartsQueue = StartsGroup(f);
    videoSeen = true;
    if (!StartsGroup(f)) otherSeen = true;
    else if (otherSeen) cut = i;
  }
  const size_t before = queue_.size();
  const int64_t behindMs = queue_.empty() ? 0 : incoming.pts - queue_.front()->pts;
  // A queue that begins a group loses whole groups however much of it goes.
  const bool whole = cut > 0 || groupStartsQueue || !videoSeen;
  // The key picture's leading units (a delimiter before its parameter sets) go with it.
  while (cut > 0 && queue_[cut - 1]->streamType == st_video && queue_[cut - 1]->pts == queue_[cut]->pts) --cut;
  for (size_t i = cut; i < queue_.size(); ++i) CountDropped(*queue_[i]);
  queue_.erase(queue_.begin() + static_cast<long>(cut), queue_.end());
  CountBytes();
  groupTail_ = queue_.size();
  waitKey_ = true;
  TRELO_TRACE(kRwWarn,
              "[Ch#%02u][Recorder] The recorder fell %lld ms behind: %zu frames (%u pictures so far) dropped up to "
              "the next key frame; %s.\n",
              unsigned(subscriber_->channel), static_cast<long long>(behindMs), before - queue_.size(),
              droppedPictures_, whole ? "whole groups of pictures" : "the group of pictures under way lost its end");
}

std::unique_ptr<COutputFrame> CAutoDeliverBuffer::TakeFront() {
  std::unique_ptr<COutputFrame> frame = std::move(queue_.front());
  queue_.pop_front();
  queuedBytes_ -= std::min<size_t>(queuedBytes_, frame->length);
  if (groupTail_ > 0) --groupTail_;
  return frame;
}

bool CPictureWake::Wakes(int32_t streamType, int64_t pts, bool endsAccessUnit) {
  if (streamType != st_video) return true;
  if (endsAccessUnit) marksPictures_ = true;
  const bool newPicture = heldBack_ && pts != heldBackPts_;
  if (!marksPictures_ || endsAccessUnit || newPicture) {
    heldBack_ = false;
    return true;
  }
  heldBack_ = true;
  heldBackPts_ = pts;
  return false;
}

// A live picture's decoder that fell behind (the client stalled, the camera's frames came in a
// burst) would show every picture it missed, late, one after the other, and stay behind until it
// caught up. Nothing before a key picture is needed to show it: once the queue reaches that far
// back, what precedes the key picture goes, but for the parameter sets and slices sent with it.
void CAutoDeliverBuffer::SkipToKeyFrame(const COutputFrame& key) {
  if (queue_.empty() || key.pts - queue_.front()->pts < kLiveBehindMs) return;
  size_t keep = queue_.size();
  while (keep > 0 && (queue_[keep - 1]->frameType == ft_decoder_data ||
                      (queue_[keep - 1]->frameType == ft_idr && queue_[keep - 1]->pts == key.pts)))
    --keep;
  if (keep == 0) return;
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<long>(keep));
  CountBytes();
  dropped_ += keep;
  TRELO_TRACE(kRwTrace, "[Ch#%02u][Video] %zu frames behind a key frame skipped; the picture catches up with the camera.\n",
           unsigned(subscriber_->channel), keep);
}

void CAutoDeliverBuffer::Run() {
  threadRunning_.store(true);
  while (running_.load()) {
    wake_.Wait(untimed_ ? INFINITE : 200);
    while (running_.load()) {
      // The frame is taken from the queue under deliverLock, so whoever holds that lock sees every
      // frame either delivered or still queued, never one in between.
      std::lock_guard d(deliverLock);
      std::unique_ptr<COutputFrame> frame;
      bool ofGroupTail = false;
      {
        std::lock_guard g(queueLock_);
        if (queue_.empty()) {
          wake_.Reset();
          // Nothing to offer again and nothing held back: no time-out is due. The recorder's
          // batches are flushed by it when the stream pauses.
          untimed_ = subscriber_->type.load() != (st_video | st_audio);
          break;
        }
        ofGroupTail = groupTail_ > 0;
        frame = TakeFront();
      }
      HRESULT hr = subscriber_->DeliverToSubscriber(*frame);
      if (hr == S_MEDIA_QUEUE_FULL || FAILED(hr)) {
        std::lock_guard g(queueLock_);
        queuedBytes_ += frame->length;
        queue_.push_front(std::move(frame));
        if (ofGroupTail) ++groupTail_;
        wake_.Reset();
        untimed_ = false;  // offered again when the element asks, or at the time-out
        break;
      }
    }
  }
  threadRunning_.store(false);
}

void CAutoDeliverBuffer::StopDelivering(bool deliverQueued) {
  wake_.Reset();
  std::lock_guard d(deliverLock);
  if (deliverQueued && subscriber_->startedMask != 0) DeliverQueued();
  {
    std::lock_guard g(queueLock_);
    queue_.clear();
    queuedBytes_ = 0;
    waitKey_ = false;
    groupTail_ = 0;
    droppedPictures_ = 0;
    lastDroppedPts_ = INT64_MIN;
  }
  int32_t t = subscriber_->type.load();
  IMediaFilter* f = subscriber_->filter;
  if (subscriber_->startedMask != 0) {
    media_data_t flush{};
    f->OnMediaEvent(static_cast<stream_type_t>(t), mdt_flush, flush);
  }
  media_data_t stop{};
  stop.stop.nShutdown = 1;
  f->OnMediaEvent(static_cast<stream_type_t>(t), mdt_stop, stop);
  subscriber_->startedMask = 0;
  if (subscriber_->channel == 0)
    TRELO_TRACE(kRwTrace, "[Ch#%02u][%s] Delivered Stream Stop Event\n", 0u, StreamTypeName(t));
}

void CAutoDeliverBuffer::DeliverQueued() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainMs);
  for (;;) {
    std::unique_ptr<COutputFrame> frame;
    {
      std::lock_guard g(queueLock_);
      if (queue_.empty()) return;
      frame = TakeFront();
    }
    HRESULT hr;
    while ((hr = subscriber_->DeliverToSubscriber(*frame)) == S_MEDIA_QUEUE_FULL &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (hr == S_MEDIA_QUEUE_FULL || FAILED(hr)) {
      TRELO_TRACE(kRwTrace, "[Ch#%02u][%s] The element took no more frames at the end of the stream (error %08X).\n",
                  unsigned(subscriber_->channel), StreamTypeName(subscriber_->type.load()), unsigned(hr));
      return;
    }
  }
}

// ---------------------------------------------------------------- subscriber list

HRESULT CSubscriberList::Add(IMediaFilter* element, uint16_t channel, int32_t type, uint32_t* cookie) {
  std::lock_guard g(lock_);
  for (auto& e : entries_) {
    if (e && e->filter == element) {
      e->type.store(type);
      e->delivery->SetLimit(CSubscriber::LimitFor(type), CSubscriber::SpanFor(type));
      if (cookie) *cookie = e->cookie;
      return S_FALSE;
    }
  }
  size_t slot = 0;
  while (slot < entries_.size() && entries_[slot]) ++slot;
  std::unique_ptr<CSubscriber> s;
  try {
    s = std::make_unique<CSubscriber>(element, channel, type, uint32_t(slot));
    if (slot == entries_.size()) entries_.emplace_back();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  s->noVideo.store(noVideo_);
  entries_[slot] = std::move(s);
  if (cookie) *cookie = uint32_t(slot);
  return S_OK;
}

CSubscriber* CSubscriberList::Find(uint32_t cookie) {
  std::lock_guard g(lock_);
  return cookie < entries_.size() ? entries_[cookie].get() : nullptr;
}

HRESULT CSubscriberList::Remove(uint32_t cookie) {
  std::unique_ptr<CSubscriber> gone;
  {
    std::lock_guard g(lock_);
    if (cookie >= entries_.size()) return E_INVALIDARG;
    if (!entries_[cookie]) return S_FALSE;
    gone = std::move(entries_[cookie]);
  }
  gone.reset();  // joins its delivery thread outside the list lock
  return S_OK;
}

HRESULT CSubscriberList::Wake(uint32_t cookie) {
  std::unique_lock g(lock_, std::try_to_lock);
  if (!g.owns_lock()) return S_FALSE;
  if (cookie < entries_.size() && entries_[cookie]) {
    entries_[cookie]->delivery->Wake();
    return S_OK;
  }
  return E_MEDIA_BAD_COOKIE;
}

void CSubscriberList::Dispatch(const COutputFrame& frame) {
  std::lock_guard g(lock_);
  for (auto& e : entries_) {
    if (!e) continue;
    int32_t t = e->type.load();
    // What the client cannot decode reaches the recorder only.
    if (frame.recordOnly && t != (st_video | st_audio) && (t & frame.streamType)) continue;
    if (t & frame.streamType) {
      e->delivery->Push(frame);
    } else if (t == st_audio && noAudio_) {
      e->DeliverNoAudioFlag(frame);
    }
  }
}

void CSubscriberList::StopAll(bool deliverQueued) {
  std::lock_guard g(lock_);
  for (auto& e : entries_)
    if (e) e->delivery->StopDelivering(deliverQueued);
}

void CSubscriberList::SetNoAudio(bool noAudio) {
  std::lock_guard g(lock_);
  noAudio_ = noAudio;
}

void CSubscriberList::SetNoVideo(bool noVideo) {
  std::lock_guard g(lock_);
  noVideo_ = noVideo;
  for (auto& e : entries_)
    if (e) e->noVideo.store(noVideo);
}

void CSubscriberList::Clear() {
  std::vector<std::unique_ptr<CSubscriber>> gone;
  {
    std::lock_guard g(lock_);
    gone.swap(entries_);
  }
  gone.clear();
}
