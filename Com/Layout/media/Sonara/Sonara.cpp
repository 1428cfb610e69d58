/*
 * Plays the audio of one media channel and serves as the clock that goes with it. OnMediaEvent
 * checks the order of incoming media and puts it as items in input_; the playback thread in Run
 * takes them out, applies the events and copies frames to the wave device, and a recycler thread
 * for the open device counts finished buffers down and wakes it. While currentClock_ is null, time
 * comes from the device position counted from syncStart_; otherwise that clock gives the time, and
 * while a mute is applied, late frames are dropped instead of played. Locks nest in the order
 * input_.lock, lock_, deviceLock_, headerLock_, and the first two are taken again by a thread that
 * already holds them.
 */
#include "Com/Layout/media/Sonara/Sonara.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/media/media_constants.h"
#include "platform/com/com_object.h"
#include "platform/win/trace.h"

using namespace std::chrono_literals;

namespace {
std::atomic<int> g_live{0};
}  // namespace

// Milliseconds, shared by all objects: the longest wait for a flush to empty the queue and for
// pending buffers to come back.
std::atomic<int> CSonara::drainBoundMs{2000};

// ------------------------------------------------------------------ stream events
HRESULT CStreamEvent::Deliver(stream_type_t type, IMediaFilter* element) {
  if (type != streamType) return E_MEDIA_STREAM_TYPE;
  if (!element) return E_POINTER;
  return element->OnMediaEvent(static_cast<stream_type_t>(streamType), GetMediaDataType(), record);
}

CSetupStreamEvent::CSetupStreamEvent(IMirel* memory, uint16_t channel, const media_data_t& setup)
    : CStreamEvent(memory, channel) {
  record = setup;
  const render_setup& r = AsRenderSetup(setup);
  if (r.pData) Attach(memory, r.pData, r.nDataLength);
}

// A null stop stands for a stream that OnMediaEvent ends itself after media out of order; the
// record then gets 1 as its first word.
CStopStreamEvent::CStopStreamEvent(IMirel* memory, uint16_t channel, const media_data_t* stop)
    : CStreamEvent(memory, channel) {
  if (stop)
    record = *stop;
  else
    record.raw[0] = 1;
}

// ------------------------------------------------------------------ input queue
HRESULT CFrameBuffer::PushFrame(CSynchronizedData* frame) {
  std::lock_guard g(lock);
  // A refused frame still belongs to the caller, who must delete it; an accepted one belongs to
  // the queue.
  if (IsFull()) return S_MEDIA_QUEUE_FULL;
  items_.push_back(frame);
  ++frameCount;
  count_ = items_.size();
  return S_OK;
}

// Events go in even when the queue is full, because losing a start, setup or stop would leave the
// playback thread in the wrong state.
HRESULT CFrameBuffer::PushEvent(CSynchronizedData* event) {
  std::lock_guard g(lock);
  items_.push_back(event);
  ++eventCount;
  count_ = items_.size();
  return S_OK;
}

// The item stays owned by the queue, so the pointer is good only while the caller holds the lock,
// as Run does for its whole pass.
CSynchronizedData* CFrameBuffer::Front() {
  std::lock_guard g(lock);
  return items_.empty() ? nullptr : items_.front();
}

// Hands ownership of a frame or event to the caller. An item of another kind is deleted here and
// null comes back, even if more items follow.
CSynchronizedData* CFrameBuffer::Pop() {
  std::lock_guard g(lock);
  while (!items_.empty()) {
    CSynchronizedData* item = items_.front();
    items_.pop_front();
    count_ = items_.size();
    if (item->GetKind() == 1) {
      --frameCount;
    } else if (item->GetKind() == 2) {
      --eventCount;
    } else {
      delete item;
      item = nullptr;
    }
    if (items_.empty()) {
      // Taking emptyLock_ before notifying closes the gap between WaitEmpty's test of count_ and
      // its sleep; without it the last notice could fall in between and be missed.
      std::lock_guard e(emptyLock_);
      emptyCv_.notify_all();
    }
    return item;
  }
  return nullptr;
}

// Drops frames only. Start, setup and stop events stay in their order, so the playback thread
// still passes through each stream state.
void CFrameBuffer::Flush() {
  std::lock_guard g(lock);
  std::deque<CSynchronizedData*> keep;
  for (auto* item : items_) {
    if (item->GetKind() == 1)
      delete item;
    else
      keep.push_back(item);
  }
  items_.swap(keep);
  Recount();
}

void CFrameBuffer::Clear() {
  std::lock_guard g(lock);
  for (auto* item : items_) delete item;
  items_.clear();
  Recount();
}

// Called with the lock held, after the list was changed in bulk; it also releases WaitEmpty if
// nothing is left.
void CFrameBuffer::Recount() {
  frameCount = eventCount = 0;
  for (auto* item : items_) (item->GetKind() == 1 ? frameCount : eventCount)++;
  count_ = items_.size();
  if (items_.empty()) {
    std::lock_guard e(emptyLock_);
    emptyCv_.notify_all();
  }
}

// Reads count_ under emptyLock_ alone. Waiting with the queue's main lock held would keep the
// playback thread from taking out the very items waited for.
bool CFrameBuffer::WaitEmpty(std::chrono::milliseconds bound) {
  std::unique_lock e(emptyLock_);
  return emptyCv_.wait_for(e, bound, [this] { return count_ == 0; });
}

// ------------------------------------------------------------------ life cycle
CSonara::CSonara() {
  ++g_live;
  // Held from before the thread starts: an internal clock is made on the audio path,
  // which must not wait for the registry.
  clockClassFound_ = CoGetClassObject(CLSID_Tickwell, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                      clockClass_.put_void());
  Start();
}

// A constructor cannot return a result, so a failed lookup of the clock class is kept there and
// reported here.
HRESULT CSonara::FinalConstruct() {
  if (FAILED(clockClassFound_)) return clockClassFound_;
  return clockClass_ ? S_OK : E_NOINTERFACE;
}

// StopStream runs while the device is still open, so queued sound can finish within the bound.
// Close then joins the recycler thread before the lists it works on are destroyed. Both clock
// pointers may name the same object, but each holds its own reference, so both are released.
CSonara::~CSonara() {
  StopService();
  StopStream();
  Close();
  input_.Clear();
  if (source_) source_->Release();
  if (memory_) memory_->Release();
  if (currentClock_) currentClock_->Release();
  if (externalClock_) externalClock_->Release();
  --g_live;
}

int CSonara::LiveObjects() { return g_live; }

// ------------------------------------------------------------------ IRenderer / ISonara
HRESULT CSonara::RegisterProgressReportReceiver(uint32_t t, uint32_t m) { return AddThreadReceiver(t, m); }
HRESULT CSonara::RegisterProgressReportWindow(HWND w, uint32_t m) { return AddWindowReceiver(w, m); }
HRESULT CSonara::UnregisterProgressReportReceiver(uint32_t t) { return RemoveThreadReceiver(t); }
HRESULT CSonara::UnregisterProgressReportWindow(HWND w) { return RemoveWindowReceiver(w); }
HRESULT CSonara::UnregisterAllProgressReceivers() { return RemoveAllReceivers(); }

HRESULT CSonara::SetExternalClock(IClock* clock) {
  std::lock_guard g(lock_);
  if (clock) {
    externalClockSet_ = true;
    clock->AddRef();
    if (externalClock_) externalClock_->Release();
    externalClock_ = clock;
    // A null currentClock_ means that the device position is the clock. The external clock is then
    // only kept, and ApplyMute or SetNoAudio brings it into use later.
    if (currentClock_ && currentClock_ != clock) {
      clock->AddRef();
      currentClock_->Release();
      currentClock_ = clock;
    }
    return S_OK;
  }
  // Going back to an own clock while muted: the new clock starts at the external clock's present
  // time, so the time does not jump. If that time cannot be read, the external clock stays in
  // force.
  if (mutedApplied_ && externalClockSet_ && externalClock_) {
    int64_t t = 0;
    HRESULT hr = externalClock_->GetTimestamp(&t);
    if (FAILED(hr)) return hr;
    MakeInternalClock();
    if (currentClock_) currentClock_->SetInitTimestamp(t);
  }
  externalClockSet_ = false;
  return S_OK;
}

HRESULT CSonara::SetMute(int32_t bMute) {
  ComPtr<IMediaFilter> source;
  {
    // The queue lock comes first because ApplyMute may take it in DropLateFrames, and the playback
    // thread holds it when it asks for lock_. The opposite order could deadlock.
    std::lock_guard q(input_.lock);
    std::lock_guard g(lock_);
    // muted_ is what was asked for, mutedApplied_ what is in force. After unmuting at rate 2.0 the
    // first is false and the second still true, until SetRate(1.0) brings the sound back.
    muted_ = bMute != 0;
    source = ComPtr<IMediaFilter>(source_);
    // Audio plays only at rate 1.0: unmuting at another rate keeps it silent.
    if (muted_ || rate_ == 1.0) ApplyMute(muted_);
  }
  TellSourceWhetherHeard(source.get(), bMute != 0);
  return S_OK;
}

// The decoder of a live stream rests while its sound is not heard. Told outside our locks: the
// decoder may be delivering into us under its own.
void CSonara::TellSourceWhetherHeard(IMediaFilter* source, bool muted) {
  if (source) source->RequestData(0, static_cast<uint64_t>(muted ? kRequestSoundUnheard : kRequestSoundHeard));
}

HRESULT CSonara::GetMute(int32_t* pbMute) {
  if (!pbMute) return E_POINTER;
  std::lock_guard g(lock_);
  *pbMute = muted_ ? 1 : 0;
  return S_OK;
}

// ------------------------------------------------------------------ IMediaFilter
HRESULT CSonara::Initialize(IMirel* pMirel) {
  std::lock_guard g(memoryLock_);
  if (!pMirel) return E_POINTER;
  if (pMirel != memory_) {
    // AddRef comes before the old reference is released, and the same pointer passed twice takes
    // no second reference.
    pMirel->AddRef();
    if (memory_) memory_->Release();
    memory_ = pMirel;
  }
  return S_OK;
}

HRESULT CSonara::SetSource(uint16_t nChannelId, stream_type_t type, uint32_t, IMediaFilter* pSrc) {
  if (type != st_audio) return E_MEDIA_SOURCE_TYPE;
  bool muted;
  {
    std::lock_guard g(lock_);
    if (pSrc) pSrc->AddRef();
    if (source_) source_->Release();
    source_ = pSrc;
    channel = static_cast<int16_t>(nChannelId);
    // Playback of the new source is held back in WriteNext until GetTimestamp is called again, or
    // until a live start event arrives.
    clockQueried_ = false;
    muted = muted_;
  }
  // A new source has not heard of an earlier SetMute, so it is told here, after lock_ is released.
  if (muted) TellSourceWhetherHeard(pSrc, true);
  return S_OK;
}

HRESULT CSonara::UnsetSource() {
  std::lock_guard g(lock_);
  if (source_) source_->Release();
  source_ = nullptr;
  // Traces and events cast this to 16 bits without sign, so an unset channel shows as 65535.
  channel = -1;
  resync_ = true;
  return S_OK;
}

// Takes ownership of the event. The wake-up follows the push, so the woken thread finds the item.
HRESULT CSonara::QueueEvent(CStreamEvent* e) {
  HRESULT hr = input_.PushEvent(e);
  wakeEvent_.Set();
  return hr;
}

HRESULT CSonara::OnMediaEvent(stream_type_t stype, media_data_type_t mdtype, media_data_t data) {
  if (stype != st_audio) return E_MEDIA_STREAM_TYPE;
  IMirel* memory;
  {
    std::lock_guard g(memoryLock_);
    memory = memory_;
  }
  if (!memory) return E_MEDIA_NOT_INITIALIZED;
  uint16_t ch = static_cast<uint16_t>(channel);
  // inputState_ follows what the sender has delivered, streamState_ what the playback thread has
  // reached. The values are 0 started, 1 set up, 2 receiving frames, 4 stopped. A start is
  // accepted in 4 or 0, a setup in 0, a payload in 1 or 2, and a stop in any state.
  int32_t state = inputState_;
  bool allowed = true;
  switch (mdtype) {
    case mdt_start:
      if (state != 4 && state != 0) {
        allowed = false;
        break;
      }
      inputState_ = 0;
      {
        auto* start = new CStartStreamEvent(memory, ch);
        start->record = data;  // its first word is the play mode
        return QueueEvent(start);
      }
    case mdt_setup:
      if (state != 0) {
        allowed = false;
        break;
      }
      inputState_ = 1;
      return QueueEvent(new CSetupStreamEvent(memory, ch, data));
    case mdt_write_payload: {
      if (state != 1 && state != 2) {
        allowed = false;
        break;
      }
      inputState_ = 2;
      auto* frame = new CFrame(memory, data);
      HRESULT hr = input_.PushFrame(frame);
      if (hr == S_MEDIA_QUEUE_FULL) {
        delete frame;  // its block reference goes with it
        return S_MEDIA_QUEUE_FULL;
      }
      wakeEvent_.Set();
      return hr;
    }
    // A flush queues nothing and leaves inputState_ alone, so payloads can go on without a new
    // start and setup.
    case mdt_flush: {
      input_.Flush();
      wakeEvent_.Set();
      // The playback thread handles the stream events that stay; bounded, so a
      // stuck device never holds the decoder.
      if (!input_.WaitEmpty(std::chrono::milliseconds(drainBoundMs)))
        TRELO_TRACE(trace::kInfo, "Channel #%u: flush did not drain within %d ms\n", ch, drainBoundMs.load());
      return S_OK;
    }
    case mdt_stop:
      inputState_ = 4;
      return QueueEvent(new CStopStreamEvent(memory, ch, &data));
    default:
      return E_MEDIA_NOT_RUNNING;
  }
  (void)allowed;
  // Media out of order ends the stream. For example, a payload straight after a start, in state 0,
  // queues a stop, and the sender must begin again with a start.
  inputState_ = 4;
  QueueEvent(new CStopStreamEvent(memory, ch, nullptr));
  return E_MEDIA_NOT_RUNNING;
}

// ------------------------------------------------------------------ playback thread
void CSonara::RequestStop() {
  // Cleared before the wake-up, so the thread sees it as soon as it leaves its wait.
  running_ = false;
  wakeEvent_.Set();
}

void CSonara::Run() {
  // A pass that found the input empty has nothing to retry: every frame and event queued sets
  // the wake-up, so the thread sleeps until one comes instead of looking ten times a second (a
  // camera without sound, or one not heard, would cost a wake-up a tenth of a second for nothing).
  bool drained = false;
  while (running_) {
    // The shorter wait applies when a frame stayed in the queue: the device has enough buffers,
    // the clock was not read yet, or the frame is not due.
    wakeEvent_.Wait(drained ? kIdleWaitMs : kRetryWaitMs);
    wakeEvent_.Reset();  // before the pass, so a wake during it is not lost
    // Held for the whole pass. It keeps the pointer from Front valid and stops SetMute and SetRate
    // from changing the clock between two steps.
    std::lock_guard q(input_.lock);
    drained = false;
    while (running_) {
      CSynchronizedData* item = input_.Front();
      if (!item) {
        drained = true;
        break;
      }
      if (item->GetKind() == 2) {
        // Taken out before it is handled, so a waiting flush may return while the last event is
        // still being worked on.
        input_.Pop();
        HandleEvent(static_cast<CStreamEvent*>(item));
        delete item;
        continue;
      }
      if (item->GetKind() == 1) {
        streamState_ = 2;
        if (!WriteNext()) break;
        continue;
      }
      break;
    }
  }
}

void CSonara::HandleEvent(CStreamEvent* e) {
  switch (e->GetMediaDataType()) {
    case mdt_setup: {
      streamState_ = 1;
      const render_setup& r = AsRenderSetup(e->record);
      bool noAudio = r.nNoAudioStream != 0;
      if (!noAudio && e->data && e->length >= sizeof(audio_format_block)) {
        auto* f = static_cast<const audio_format_block*>(e->data);
        // Format 0 gives 8 bits, 2 gives 32, and anything else 16.
        uint16_t bits = f->sampleFormat == 0 ? 8 : (f->sampleFormat == 2 ? 32 : 16);
        if (f->samplesPerSecond > 0 && f->channels > 0 && f->channels <= 8)
          Open(static_cast<uint32_t>(f->samplesPerSecond), static_cast<uint16_t>(f->channels), bits);
      }
      {
        std::lock_guard g(lock_);
        // Must be set before SetNoAudio, which starts an internal clock from this value.
        syncStart_ = r.nInitStreamTime;
      }
      SetNoAudio(noAudio);
      break;
    }
    case mdt_stop:
      streamState_ = 4;
      StopStream();
      break;
    case mdt_start:
      streamState_ = 0;
      // A live picture paces itself and never reads this clock, so live sound would wait for a reader that
      // does not come: it plays from the start. Played-back streams still wait for the picture's first read.
      liveSound_ = PlayModeOf(e->record.start.pUserData) == pm_live;
      if (liveSound_) clockQueried_ = true;
      break;
    default:
      break;
  }
}

// ------------------------------------------------------------------ wave output
HRESULT CSonara::Open(uint32_t rate, uint16_t channels, uint16_t bits) {
  // Two channels of 16 bits give 4 bytes a block; at 48000 samples a second that is 192000 bytes a
  // second and a queue limit of 384000 bytes.
  blockAlign_ = static_cast<uint16_t>(channels * bits / 8);
  bytesPerSecond_ = static_cast<double>(rate) * blockAlign_;
  samplesPerSecond_ = rate;
  channels_ = channels;
  bitsPerSample_ = bits;
  Close();
  // Each device gets its own queue, shared with its recycler thread, so a late notice from an old
  // device cannot reach the new thread.
  auto queue = std::make_shared<wave::WaveCallbackQueue>();
  std::unique_ptr<wave::WaveStream> stream;
  HRESULT hr = wave::WaveOutOpen({channels, rate, bits}, queue, &stream);
  // Live sound comes as the camera sends it: the device gathers some before it plays.
  if (SUCCEEDED(hr)) stream->GatherBeforePlaying(liveSound_);
  queueLimit_ = 2 * static_cast<uint64_t>(rate) * blockAlign_;
  std::lock_guard d(deviceLock_);
  // HandleEvent does not look at this result. SetNoAudio finds no open device afterwards and makes
  // an internal clock, so time still runs.
  if (FAILED(hr)) {
    device_.reset();
    return E_FAIL;
  }
  device_ = std::move(stream);
  recycler_ = std::thread([this, queue] { RecyclerThread(queue); });
  return S_OK;
}

void CSonara::Close() {
  // lock_ is held up to the join, and deviceLock_ during the wait for pending buffers. The
  // recycler thread must therefore take neither, only headerLock_, or both waits would stall.
  std::lock_guard g(lock_);
  std::unique_ptr<wave::WaveStream> dev;
  std::thread recycler;
  {
    std::lock_guard d(deviceLock_);
    if (!device_) return;
    WaitNoPending(__PRETTY_FUNCTION__);
    dev = std::move(device_);
    recycler = std::move(recycler_);
  }
  dev->Close();  // every pending buffer comes back, then the close notice ends the recycler
  if (recycler.joinable()) recycler.join();
  // The recycler thread has ended, so buffers still listed as busy can be freed and the counts
  // start from zero for the next device.
  std::lock_guard h(headerLock_);
  freeHeaders_.clear();
  busyHeaders_.clear();
  pending_ = 0;
  queuedBytes_ = 0;
}

void CSonara::RecyclerThread(std::shared_ptr<wave::WaveCallbackQueue> queue) {
  while (true) {
    wave::WaveCallbackQueue::Item item;
    if (!queue->Wait(&item, 1000ms)) continue;
    if (item.kind != wave::WaveCallbackQueue::kDone) return;
    {
      std::lock_guard h(headerLock_);
      // pending_ still includes the buffer just finished, so 1 means that the device has run out
      // of sound. During a re-sync that is expected and not traced.
      if (pending_ <= 1 && !resync_)
        TRELO_TRACE(trace::kInfo, "Audio jitter occuring, Channel ID = %u\n",
                    static_cast<unsigned>(static_cast<uint16_t>(channel)));
      auto* holder = static_cast<HeaderHolder*>(item.header->user);
      // The holder's address, put into the header by WriteFrame, is only compared with the busy
      // list; a header that is not listed is not moved.
      auto it = std::find_if(busyHeaders_.begin(), busyHeaders_.end(), [&](auto& p) { return p.get() == holder; });
      if (it != busyHeaders_.end()) {
        item.header->done = false;
        // Splicing moves the list node without touching the holder, so its header and buffer keep
        // their addresses for the next use.
        freeHeaders_.splice(freeHeaders_.end(), busyHeaders_, it);
      }
      if (pending_ > 0) --pending_;
      // The count is unsigned: taking 4096 from 1000 would wrap to a huge number, so at most what
      // is there is taken off.
      queuedBytes_ -= std::min<uint64_t>(queuedBytes_, item.header->length);
    }
    wakeEvent_.Set();
  }
}

// Only the recycler thread lowers pending_ here, and it needs headerLock_, so a caller must not
// hold that lock. On false the bound has passed with buffers still out, and the callers carry on
// regardless.
bool CSonara::WaitNoPending(const char* place) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(drainBoundMs);
  while (pending_ > 0) {
    if (std::chrono::steady_clock::now() >= until) {
      trace::WriteIn(trace::kInfo, place, "Channel #%u: %llu buffers still pending; going on\n",
                     static_cast<unsigned>(static_cast<uint16_t>(channel)),
                     static_cast<unsigned long long>(pending_.load()));
      return false;
    }
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// True tells Run to look at the queue again, false to end the pass and wait.
bool CSonara::WriteNext() {
  if (!clockQueried_) return false;
  bool mutedApplied;
  {
    std::lock_guard g(lock_);
    mutedApplied = mutedApplied_;
  }
  // The result is turned round: DropLateFrames gives false when an event has come to the front,
  // which Run must handle at once.
  if (mutedApplied) return !DropLateFrames();
  // At most three buffers are with the device. The rest wait in input_, where a flush or
  // DropLateFrames can still remove them; each finished buffer wakes the thread for the next.
  if (pending_ >= 3) return false;
  auto* frame = static_cast<CFrame*>(input_.Pop());
  if (!frame) return false;
  WriteFrame(frame);
  delete frame;
  return true;
}

void CSonara::WriteFrame(CFrame* frame) {
  // A byte rate of zero means that no format was set, and the durations below divide by it.
  if (!frame->data || frame->length == 0 || bytesPerSecond_ <= 0) return;
  HeaderHolder* holder = nullptr;
  bool overfull = false;
  {
    std::lock_guard d(deviceLock_);
    if (!device_) return;
  }
  {
    std::lock_guard h(headerLock_);
    std::unique_ptr<HeaderHolder> owned;
    if (!freeHeaders_.empty()) {
      owned = std::move(freeHeaders_.front());
      freeHeaders_.pop_front();
    } else {
      owned = std::make_unique<HeaderHolder>();
    }
    if (owned->buffer.size() < frame->length) owned->buffer.resize(frame->length);
    // Copied, because WriteNext deletes the frame on return while the device plays on. The header
    // pointer is set after the resize, which may move the buffer.
    std::memcpy(owned->buffer.data(), frame->data, frame->length);
    owned->size = frame->length;
    owned->header.data = owned->buffer.data();
    owned->header.length = frame->length;
    owned->header.user = owned.get();
    holder = owned.get();
    busyHeaders_.push_back(std::move(owned));
    overfull = queuedBytes_ > queueLimit_;  // the recycler thread counts it down under this lock
  }
  if (overfull) {
    // More than two seconds queued: everything queued comes back.
    std::lock_guard d(deviceLock_);
    // headerLock_ is free by now, so the recycler thread can take the returned buffers.
    if (device_) device_->Reset();
  }
  std::lock_guard g(lock_);
  // Times are in microseconds: 3840 bytes at 192000 bytes a second last 20000.
  int64_t duration = static_cast<int64_t>(frame->length / bytesPerSecond_ * 1000000.0);
  expectedNext_ = frame->pts + duration;
  if (!currentClock_ && !resync_) {
    // The expected time is the sync start plus the length of all sound written since. With a start
    // of 1000000 and 192000 bytes written at 192000 a second it is 2000000; a frame at 2030000 is
    // off by more than 20000 and forces a re-sync.
    int64_t expected = syncStart_ + static_cast<int64_t>(totalBytes_ / bytesPerSecond_ * 1000000.0);
    if (std::llabs(frame->pts - expected) > 20000) {
      TRELO_TRACE(trace::kInfo,
                  "Discontinuous Audio PTS found in Channel #%u, Expected PTS = %lld, Received PTS = %lld, Diff = "
                  "%lld; re-synchronizing audio.\n",
                  static_cast<unsigned>(static_cast<uint16_t>(channel)), static_cast<long long>(expected),
                  static_cast<long long>(frame->pts), static_cast<long long>(frame->pts - expected));
      resync_ = true;
    }
  }
  if (!currentClock_ && resync_) {
    ResetSyncStart(frame->pts);
    resync_ = false;
  }
  std::lock_guard d(deviceLock_);
  // Held over the write and both counts, so the recycler thread cannot count a buffer down before
  // it was counted up.
  std::lock_guard h(headerLock_);
  if (!device_) return;
  if (SUCCEEDED(device_->Write(&holder->header))) {
    ++pending_;
    queuedBytes_ += frame->length;
    totalBytes_ += frame->length;
  }
}

void CSonara::ResetSyncStart(int64_t pts) {
  // Sound of the old timeline has to play out first, so that the position read below is the point
  // where the new frame begins.
  WaitNoPending(__PRETTY_FUNCTION__);
  if (channel == 0)
    TRELO_TRACE(trace::kInfo,
                "[Ch#%02u][Audio] Reset sync start, Last Clock Time = %lld, Old Start Time = %lld, New Start Time = "
                "%lld\n",
                0u, static_cast<long long>(lastTimestamp_), static_cast<long long>(syncStart_),
                static_cast<long long>(pts));
  syncStart_ = pts;
  int64_t pos = 0;
  if (SUCCEEDED(GetPosition(&pos))) {
    positionAtSyncStart_ = pos;
    totalBytes_ = 0;
  }
}

HRESULT CSonara::GetPosition(int64_t* us) {
  std::lock_guard d(deviceLock_);
  // No device gives a different code from a failed read: DeviceTimestamp passes the first on and
  // turns the second into the far future.
  if (!device_) return E_CLOCK_NOT_READY;
  uint64_t bytes = 0;
  if (FAILED(device_->GetPositionBytes(&bytes)) || bytesPerSecond_ <= 0) return E_FAIL;
  *us = static_cast<int64_t>(static_cast<double>(bytes) / bytesPerSecond_ * 1000000.0);
  return S_OK;
}

bool CSonara::IsDrained() { return inputState_ == 4 && pending_ == 0 && input_.Empty(); }

void CSonara::StopStream() {
  wakeEvent_.Reset();
  WaitNoPending(__PRETTY_FUNCTION__);
  std::lock_guard g(lock_);
  // The last report carries the end time of the newest frame handled, with 0 as its final
  // argument.
  if (hasAudio_) Report(expectedNext_, rate_, 0);
  expectedNext_ = 0;
  positionAtSyncStart_ = 0;
  resync_ = true;
}

bool CSonara::DeviceOpen() {
  std::lock_guard d(deviceLock_);
  return device_ != nullptr;
}

bool CSonara::HasCurrentClock() {
  std::lock_guard g(lock_);
  return currentClock_ != nullptr;
}

// ------------------------------------------------------------------ clock
void CSonara::MakeInternalClock() {
  if (currentClock_) currentClock_->Release();
  currentClock_ = nullptr;
  if (clockClass_) clockClass_->CreateInstance(nullptr, IID_IClock, reinterpret_cast<void**>(&currentClock_));
  if (currentClock_) currentClock_->SetRate(rate_);
}

HRESULT CSonara::DeviceTimestamp(int64_t* ts) {
  // Zero means that no start time is known yet.
  if (syncStart_ == 0) return E_CLOCK_NOT_READY;
  if (IsDrained()) {
    *ts = INT64_MAX;
    return S_FALSE;  // far future, reported at once
  }
  // The device position counts on across re-syncs, so only the part since the last one is added.
  // Position 5000000, 4000000 at the sync and a start of 90000000 give 91000000.
  int64_t pos = 0;
  HRESULT hr = GetPosition(&pos);
  if (hr == E_CLOCK_NOT_READY) return hr;
  if (FAILED(hr)) {
    *ts = INT64_MAX;
    return S_FALSE;
  }
  *ts = pos - positionAtSyncStart_ + syncStart_;
  return S_OK;
}

HRESULT CSonara::GetTimestamp(int64_t* pTS) {
  if (!pTS) return E_POINTER;
  std::lock_guard g(lock_);
  // Set even if reading the time fails below, since this first query is what lets WriteNext begin.
  clockQueried_ = true;
  int64_t ts = 0;
  if (currentClock_) {
    HRESULT hr = currentClock_->GetTimestamp(&ts);
    if (FAILED(hr)) return hr;
    // Time has moved on, so the playback thread is woken to look for frames that are now late.
    wakeEvent_.Set();
  } else {
    HRESULT hr = DeviceTimestamp(&ts);
    if (FAILED(hr)) return hr;
    // The far-future value goes straight back, without a progress report and without becoming the
    // last timestamp.
    if (hr == S_FALSE) {
      *pTS = ts;
      return S_OK;
    }
  }
  if (streamState_ != 4 && !externalClockSet_ && syncStart_ != 0) Report(ts, rate_, rate_ == 0 ? 1 : 2);
  lastTimestamp_ = ts;
  *pTS = ts;
  return S_OK;
}

HRESULT CSonara::SetInitTimestamp(int64_t nInitTS) {
  std::lock_guard g(lock_);
  // Only an own clock in the muted state can be moved; the device position and an external clock
  // are not ours to set.
  if (!muted_ || externalClockSet_ || !currentClock_) return E_FAIL;
  int64_t old = 0;
  HRESULT hr = currentClock_->GetTimestamp(&old);
  if (FAILED(hr)) return hr;
  TRELO_TRACE(
      trace::kInfo,
      "[Ch#%02u] PTS gap detected, resetting local stream clock. Original = %lld, New = %lld, Diff = %.2lf ms\n",
      static_cast<unsigned>(static_cast<uint16_t>(channel)), static_cast<long long>(old),
      static_cast<long long>(nInitTS), (nInitTS - old) / 1000.0);
  return currentClock_->SetInitTimestamp(nInitTS);
}

HRESULT CSonara::SetRate(double nRate) {
  std::lock_guard q(input_.lock);
  std::lock_guard g(lock_);
  if (nRate < 0) return E_CLOCK_BAD_RATE;
  if (nRate == rate_) return S_FALSE;
  double old = rate_;
  // Stored before ApplyMute, because MakeInternalClock gives the new clock this rate.
  rate_ = nRate;
  // Crossing rate 1.0 while unmuted changes who leads. From 1.0 to 2.0 the sound stops and an
  // internal clock takes over; back at 1.0 the device leads again. From 2.0 to 4.0 only the
  // clock's rate changes.
  if (!muted_ && hasAudio_ && (nRate == 1.0 || old == 1.0)) {
    ApplyMute(nRate != 1.0);
    if (currentClock_ && !externalClockSet_) currentClock_->SetRate(nRate);
  } else if (!externalClockSet_ && currentClock_) {
    HRESULT hr = currentClock_->SetRate(nRate);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CSonara::GetRate(double* pRate) {
  if (!pRate) return E_POINTER;
  std::lock_guard g(lock_);
  *pRate = rate_;
  return S_OK;
}

HRESULT CSonara::put_DisplayLatency(int64_t latency) {
  std::lock_guard g(lock_);
  if (!muted_ || externalClockSet_ || !currentClock_) return E_FAIL;
  return currentClock_->put_DisplayLatency(latency);
}

// lock_ held (and the input queue's lock by the callers that need it).
void CSonara::ApplyMute(bool mute) {
  if (mute == mutedApplied_) return;
  if (mute) {
    mutedApplied_ = true;
    if (externalClockSet_ && externalClock_) {
      externalClock_->AddRef();
      if (currentClock_) currentClock_->Release();
      currentClock_ = externalClock_;
      return;
    }
    int64_t ts = 0;
    // The time is read from whatever leads now, before MakeInternalClock releases it, so the new
    // clock continues from there.
    HRESULT hr = currentClock_ ? currentClock_->GetTimestamp(&ts) : DeviceTimestamp(&ts);
    if (FAILED(hr) || ts == INT64_MAX) {
      // Without a usable time, the next frame seen by DropLateFrames sets the clock.
      resync_ = true;
      if (!currentClock_) MakeInternalClock();
      return;
    }
    MakeInternalClock();
    if (currentClock_) currentClock_->SetInitTimestamp(ts);
    return;
  }
  // A stream without audio stays in the muted state, since no sound could drive the clock.
  if (!hasAudio_) return;
  mutedApplied_ = false;
  wakeEvent_.Reset();
  // Must run before currentClock_ is released, as it needs that clock to tell which frames are
  // late. Playing then resumes near the present time.
  DropLateFrames();
  WaitNoPending(__PRETTY_FUNCTION__);
  if (currentClock_) currentClock_->Release();
  currentClock_ = nullptr;
  if (externalClockSet_ && externalClock_) {
    externalClock_->AddRef();
    currentClock_ = externalClock_;
  }
  // Without an external clock, the next frame written makes its own time the new sync start.
  resync_ = true;
  wakeEvent_.Set();
}

void CSonara::SetNoAudio(bool noAudio) {
  std::lock_guard g(lock_);
  hasAudio_ = !noAudio;
  if (externalClockSet_ && externalClock_) {
    externalClock_->AddRef();
    if (currentClock_) currentClock_->Release();
    currentClock_ = externalClock_;
    return;
  }
  if (hasAudio_ && !mutedApplied_ && DeviceOpen()) {
    // Audio is played: the device position is the clock from the first frame on.
    if (currentClock_) currentClock_->Release();
    currentClock_ = nullptr;
    resync_ = true;
    return;
  }
  // Nothing is heard, because there is no audio, a mute is applied or no device is open, so a
  // clock of our own runs from the setup's initial time.
  MakeInternalClock();
  if (currentClock_) currentClock_->SetInitTimestamp(syncStart_);
}

// True means nothing more to do now: the queue is empty, the first frame is not late, or no clock
// can be read. False means that an event is in front.
bool CSonara::DropLateFrames() {
  std::lock_guard q(input_.lock);
  std::lock_guard g(lock_);
  while (true) {
    CSynchronizedData* item = input_.Front();
    if (!item) return true;
    if (item->GetKind() != 1) return false;
    if (resync_) {
      // An external clock is not moved to fit the stream; frames are simply measured against it.
      if (!externalClockSet_) {
        syncStart_ = item->pts;
        if (!currentClock_) MakeInternalClock();
        if (currentClock_) currentClock_->SetInitTimestamp(syncStart_);
      }
      resync_ = false;
    }
    if (bytesPerSecond_ > 0)
      expectedNext_ = item->pts + static_cast<int64_t>(item->length / bytesPerSecond_ * 1000000.0);
    int64_t now = 0;
    if (!currentClock_ || FAILED(currentClock_->GetTimestamp(&now))) return true;
    // The start of the frame decides. At clock time 2000000 a frame of 1980000 is dropped even if
    // it would still be sounding, and one of exactly 2000000 stays.
    if (item->pts >= now) return true;  // due later
    delete input_.Pop();
  }
}
