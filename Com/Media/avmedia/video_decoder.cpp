#include "Com/Media/avmedia/video_decoder.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}
#include "Com/Media/avmedia/access_units.h"
#include "platform/render/picture_scale.h"
#include "platform/win/trace.h"

namespace {

// Compressed pictures the decoder queues before it asks the source to wait. A picture is the
// payloads of one time: a camera that cuts its pictures into slices sends a dozen payloads a
// picture (slices, repeated parameter sets), and a limit in payloads would make it wait where
// a camera sending the same pictures whole does not. The payload limit bounds a stream whose
// times never change.
constexpr size_t kInputQueuePictures = 32;
constexpr size_t kInputQueuePayloads = 32 * 64;
// And at most these many bytes, whatever the count: a broken or hostile camera's payloads of many
// megabytes must not take the client's memory (32 pictures of a 4K camera are a few megabytes).
constexpr size_t kInputQueueBytes = 32u << 20;
// The largest picture the decoder accepts before it allocates for it (FFmpeg's max_pixels): above
// every camera's sensor the client serves (4K, 12 MP fisheye, 5K panorama), far below what a
// garbage parameter set may claim (its reference pictures alone would take gigabytes).
constexpr int64_t kMaxPicturePixels = 4096 * 4096;
// While nothing wants pictures the decoder keeps the payloads since the last key frame, so a
// window attached later shows a picture at once instead of waiting for the next key frame. A
// group of pictures larger than this is given up; decoding then starts at the next key frame.
constexpr size_t kKeptGroupLimit = 16u << 20;

struct Size {
  int w = 0, h = 0;
};

// The picture size delivered for a decoded w x h picture when the windows need at
// most `bound`: scaled down to fit inside it with the picture's shape kept (the
// renderer letterboxes by the picture size), even sides for 4:2:0, never enlarged
// (the render device scales up as well as the decoder could). An empty bound keeps
// the decoded size.
Size FitOutput(int w, int h, Size bound) {
  if (bound.w <= 0 || bound.h <= 0 || (w <= bound.w && h <= bound.h)) return {w, h};
  const double scale = std::min(double(bound.w) / w, double(bound.h) / h);
  auto side = [&](int v) { return std::max(2, static_cast<int>(v * scale) & ~1); };
  return {side(w), side(h)};
}

void FreeHeldFrame(void* frame) {
  auto* f = static_cast<AVFrame*>(frame);
  av_frame_free(&f);
}

// The chroma plane of a 4:4:4 picture (w x h samples) averaged down to the 4:2:0 plane beside it
// ((w+1)/2 x (h+1)/2), an odd last row or column taken alone.
void HalveChroma(const uint8_t* from, int stride, int w, int h, uint8_t* to) {
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  for (int y = 0; y < ch; ++y) {
    const uint8_t* a = from + static_cast<ptrdiff_t>(2 * y) * stride;
    const uint8_t* b = 2 * y + 1 < h ? a + stride : a;
    uint8_t* out = to + static_cast<ptrdiff_t>(y) * cw;
    for (int x = 0; x < cw; ++x) {
      const int x2 = 2 * x + 1 < w ? 2 * x + 1 : 2 * x;
      out[x] = static_cast<uint8_t>((a[2 * x] + a[x2] + b[2 * x] + b[x2] + 2) / 4);
    }
  }
}

struct QueuedEvent {
  media_data_type_t kind;
  media_data_t record{};
  std::vector<uint8_t> bytes;  // a configuration's bytes (copied)
  PacketBytes packet;          // a payload's bytes (copied, padded for FFmpeg)
  bool startsPicture = false;  // a payload of another time than the one queued before it
};

class CVideoDecoder final
    : public com::Object<CVideoDecoder, IMediaDecoder, IMediaFilter, IVideoDecoderSettings> {
 public:
  CVideoDecoder() {
    worker_ = std::thread([this] {
      Run();
      if (endOnWorker_) {
        worker_.detach();
        delete this;
      }
    });
  }
  // The last reference can go on the worker itself: a renderer released while the
  // worker delivered into it goes with the worker's release, and drops the decoder it
  // held. The worker then leaves its loop and deletes the object once it is out of
  // it; joining would wait for itself.
  void OnLastRelease() {
    if (std::this_thread::get_id() == worker_.get_id()) {
      std::lock_guard<std::mutex> g(lock_);
      endOnWorker_ = true;
      quit_ = true;
      ++abort_;
      return;
    }
    delete this;
  }
  ~CVideoDecoder() override {
    {
      std::lock_guard<std::mutex> g(lock_);
      quit_ = true;
      ++abort_;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
    downstream_.RemoveAll();
    CloseCodec();
    if (mirel_) mirel_->Release();
  }

  // IMediaFilter
  HRESULT Initialize(IMirel* pMirel) override {
    if (!pMirel) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    SwapMirel(mirel_, pMirel);
    return S_OK;
  }
  HRESULT ConnectTo(uint16_t ch, stream_type_t type, IMediaFilter* dest, uint32_t* cookie) override {
    if (!(type & st_video)) return E_MEDIA_STREAM_TYPE;
    return downstream_.Add(this, ch, type, dest, cookie);
  }
  HRESULT Disconnect(uint32_t cookie) override { return downstream_.Remove(cookie); }
  HRESULT SetSource(uint16_t ch, stream_type_t type, uint32_t cookie, IMediaFilter* src) override {
    if (!(type & st_video)) return E_MEDIA_SOURCE_TYPE;
    std::lock_guard<std::mutex> g(lock_);
    channel_ = ch;
    sourceCookie_ = cookie;
    source_ = src;  // not referenced: the source holds us and unsets itself first
    return S_OK;
  }
  HRESULT UnsetSource() override {
    std::lock_guard<std::mutex> g(lock_);
    source_ = nullptr;
    return S_OK;
  }
  HRESULT RequestData(uint32_t, uint64_t expired) override {
    std::lock_guard<std::mutex> g(lock_);
    const int64_t code = RequestCode(expired);
    if (code == kRequestRecreate || code == kRequestAwaitSetup) {
      resendSetup_ = true;
      // The renderer re-creates its device when a window changed size: the sizes given
      // at attach no longer hold, so pictures go out at their decoded size again.
      windowSizes_.clear();
      pendingSizeSet_ = false;
    }
    // The renderer asks after every picture and, while its queue is empty, every few ms: the
    // worker is woken only when the request gives it something to do.
    if (resendSetup_ || waitingForRoom_) wake_.notify_all();
    return S_OK;
  }
  HRESULT OnMediaEvent(stream_type_t stype, media_data_type_t mdtype, media_data_t data) override {
    if (!(stype & st_video)) return E_MEDIA_STREAM_TYPE;
    std::unique_lock<std::mutex> g(lock_);
    if (!mirel_) return E_MEDIA_NOT_INITIALIZED;
    QueuedEvent ev{mdtype, data, {}, {}};
    switch (mdtype) {
      case mdt_start:
      case mdt_stop:
        break;
      case mdt_flush: {
        // Queued pictures are stale; a delivery waiting on a full renderer gives up.
        std::deque<QueuedEvent> kept;
        for (auto& q : queue_)
          if (q.kind != mdt_write_payload) kept.push_back(std::move(q));
        queue_.swap(kept);
        payloads_ = pictures_ = 0;
        queuedBytes_ = 0;
        queuedPtsKnown_ = false;
        ++abort_;
        break;
      }
      case mdt_setup:
        if (data.setup.action == sa_set_config && data.setup._u.config.pData && data.setup._u.config.nDataLength) {
          auto* p = static_cast<const uint8_t*>(data.setup._u.config.pData);
          ev.bytes.assign(p, p + data.setup._u.config.nDataLength);
        }
        break;
      case mdt_write_payload: {
        ev.startsPicture = !queuedPtsKnown_ || data.write_payload.nPTS != lastQueuedPts_;
        if ((ev.startsPicture && pictures_ >= kInputQueuePictures) || payloads_ >= kInputQueuePayloads ||
            (payloads_ > 0 && queuedBytes_ + data.write_payload.nDataLength > kInputQueueBytes)) {
          refused_ = true;
          return S_MEDIA_QUEUE_FULL;
        }
        if (!data.write_payload.pData || !data.write_payload.nDataLength) return S_FALSE;
        refused_ = false;
        ev.packet.Assign(data.write_payload.pData, data.write_payload.nDataLength);
        ++payloads_;
        queuedBytes_ += data.write_payload.nDataLength;
        pictures_ += ev.startsPicture;
        lastQueuedPts_ = data.write_payload.nPTS;
        queuedPtsKnown_ = true;
        break;
      }
      default:
        return E_INVALIDARG;
    }
    if (mdtype == mdt_stop) ++abort_;
    queue_.push_back(std::move(ev));
    // While nothing shows the pictures the worker only keeps them, which its own time-out
    // (100 ms) does as well as a wake-up a picture would; it is woken before the queue is half
    // full, and at once when pictures are wanted again.
    if (mdtype == mdt_write_payload && !wanted_ && pictures_ < kInputQueuePictures / 2 &&
        payloads_ < kInputQueuePayloads / 2)
      return S_OK;
    // Woken after the lock is let go, so the worker does not wake only to wait for it.
    g.unlock();
    wake_.notify_all();
    return S_OK;
  }

  // IVideoDecoderSettings
  HRESULT SetParameter(uint32_t param, void* value) override {
    if (!value) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    switch (param) {
      case vpOutputSize: {
        // Attaching a window gives its size first and then names the window.
        int32_t size[2];
        std::memcpy(size, value, sizeof size);
        pendingSize_ = Size{size[0], size[1]};
        pendingSizeSet_ = true;
        return S_OK;
      }
      case vpTargetWindow:
        if (pendingSizeSet_) windowSizes_[*static_cast<uintptr_t*>(value)] = pendingSize_;
        pendingSizeSet_ = false;
        return S_OK;
      case vpPause:
        paused_ = *static_cast<int32_t*>(value) != 0;
        return S_OK;
      case vpPicturesWanted:
        wanted_ = *static_cast<int32_t*>(value) != 0;
        wake_.notify_all();
        return S_OK;
      case vpHardwareAccel:  // decoding stays in software
      case vpFrameProcessingMode:
        return S_OK;
      default:
        return E_INVALIDARG;
    }
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lk(lock_);
    while (!quit_) {
      if (queue_.empty()) {
        if (resendSetup_ && width_ > 0) {
          resendSetup_ = false;
          lk.unlock();
          SendSetup();
          lk.lock();
          continue;
        }
        wake_.wait_for(lk, std::chrono::milliseconds(100));
        continue;
      }
      QueuedEvent ev = std::move(queue_.front());
      queue_.pop_front();
      if (ev.kind == mdt_write_payload) {
        --payloads_;
        pictures_ -= ev.startsPicture;
        queuedBytes_ -= std::min<size_t>(queuedBytes_, ev.record.write_payload.nDataLength);
        // A source told to wait would otherwise retry only on its own timer, a fifth of a second
        // later: the live picture would fall behind by that much after every wait. Asked again on
        // every payload taken until it delivers, so a call that crosses its going to sleep is
        // followed by another. Asked under our lock, which keeps the source from going meanwhile:
        // the RTSP source only tries its list's lock and sets an event, it never waits on a lock.
        if (refused_ && source_) source_->RequestData(sourceCookie_, 0);
      }
      const uint64_t abortAtTake = abort_;
      lk.unlock();
      Handle(ev, abortAtTake);
      lk.lock();
    }
  }

  void Handle(QueuedEvent& ev, uint64_t abortAtTake) {
    switch (ev.kind) {
      case mdt_start:
        CloseCodec();
        units_.Reset();
        encoding_ = 0;
        extradata_.clear();
        setupSent_ = false;
        waitKey_ = true;
        hideBeforeUs_ = INT64_MIN;
        initTimeUs_ = -1;
        playMode_ = PlayModeOf(ev.record.start.pUserData);
        kept_.clear();
        keptBytes_ = 0;
        sourceStarted_ = true;
        idle_ = !Wanted();
        if (!idle_) StartRenderer();
        break;
      case mdt_setup:
        if (ev.record.setup.action == sa_init_session) {
          initTimeUs_ = static_cast<int64_t>(ev.record.setup._u.session.nInitStreamTime) * 1000;
        } else if (ev.record.setup.action == sa_set_encoding) {
          if (encoding_ != ev.record.setup._u.encoding.nEncoding) CloseCodec();
          encoding_ = ev.record.setup._u.encoding.nEncoding;
          units_ = H264AccessUnits(encoding_ == kEncodingH265);
        } else if (ev.record.setup.action == sa_set_config) {
          extradata_ = ev.bytes;
          CloseCodec();
        }
        break;
      case mdt_write_payload:
        if (!Wanted()) {
          GoIdle();
          Keep(std::move(ev));
        } else {
          if (idle_) Resume(abortAtTake);
          Decode(ev, abortAtTake);
        }
        break;
      case mdt_flush:
        kept_.clear();
        keptBytes_ = 0;
        if (codec_) avcodec_flush_buffers(codec_);
        units_.Reset();
        if (parser_) {
          av_parser_close(parser_);
          parser_ = nullptr;
        }
        waitKey_ = true;
        hideBeforeUs_ = INT64_MIN;
        Forward(mdt_flush, media_data_t{});
        break;
      case mdt_stop:
        CloseCodec();
        units_.Reset();
        TellTally();
        StopRenderer();
        sourceStarted_ = false;
        kept_.clear();
        keptBytes_ = 0;
        break;
      default:
        break;
    }
  }

  bool Wanted() {
    std::lock_guard<std::mutex> g(lock_);
    return wanted_;
  }

  void StartRenderer() {
    Forward(mdt_start, MakeStart(playMode_));
    rendererRunning_ = true;
  }
  void StopRenderer() {
    if (rendererRunning_) Forward(mdt_stop, MakeStop(0));  // stop mode 0: the renderer stops at once
    rendererRunning_ = false;
  }

  // Nothing shows the stream: the codec and its pictures go, and so does the renderer's thread
  // (a stopped renderer reports no video loss for a stream nobody watches).
  void GoIdle() {
    if (idle_) return;
    idle_ = true;
    CloseCodec();
    units_.Reset();
    StopRenderer();
    setupSent_ = false;
    width_ = height_ = 0;
    waitKey_ = true;
  }

  // Keeps an idle stream's payloads from its last key frame (parameter sets or an IDR picture
  // after other pictures begin a new group).
  void Keep(QueuedEvent&& ev) {
    const int32_t type = ev.record.write_payload.type;
    const bool key = type == ft_idr || type == ft_decoder_data;
    const bool groupStarts = key && (kept_.empty() || kept_.back().record.write_payload.type == ft_noidr);
    if (groupStarts) {
      kept_.clear();
      keptBytes_ = 0;
    }
    if (kept_.empty() && !key) return;
    keptBytes_ += static_cast<size_t>(ev.packet.size());
    if (keptBytes_ > kKeptGroupLimit) {
      kept_.clear();
      keptBytes_ = 0;
      return;
    }
    kept_.push_back(std::move(ev));
  }

  // Something shows the stream again: the renderer starts, and the kept group is decoded at
  // once with its pictures thrown away but the last, so the window shows the present picture
  // without waiting for the next key frame.
  void Resume(uint64_t abortAtTake) {
    idle_ = false;
    if (sourceStarted_ && !rendererRunning_) StartRenderer();
    std::vector<QueuedEvent> kept;
    kept.swap(kept_);
    keptBytes_ = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
      discardPictures_ = i + 1 < kept.size();
      Decode(kept[i], abortAtTake);
    }
    discardPictures_ = false;
  }

  bool OpenCodec() {
    AVCodecID id = AV_CODEC_ID_NONE;
    switch (encoding_) {
      case kEncodingH264: id = AV_CODEC_ID_H264; break;
      case kEncodingH265: id = AV_CODEC_ID_HEVC; break;
      case kEncodingMpeg4: id = AV_CODEC_ID_MPEG4; break;
      case kEncodingMjpeg: id = AV_CODEC_ID_MJPEG; break;
      default: return false;
    }
    const AVCodec* dec = avcodec_find_decoder(id);
    if (!dec) {
      // A libavcodec built without this decoder: the picture stays black, and the trace says why.
      if (!missingDecoderTold_)
        TRELO_TRACE(trace::kWarn, "[Ch#%02u] The installed libavcodec cannot decode %s video.\n", unsigned(channel_),
                    avcodec_get_name(id));
      missingDecoderTold_ = true;
      return false;
    }
    codec_ = avcodec_alloc_context3(dec);
    if (!codec_) return false;
    if (!extradata_.empty()) {
      codec_->extradata = static_cast<uint8_t*>(av_mallocz(extradata_.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      std::memcpy(codec_->extradata, extradata_.data(), extradata_.size());
      codec_->extradata_size = static_cast<int>(extradata_.size());
    }
    codec_->max_pixels = kMaxPicturePixels;
    codec_->thread_count = 2;
    codec_->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(codec_, dec, nullptr) < 0) {
      avcodec_free_context(&codec_);
      return false;
    }
    // H.264 pictures are joined from the source's NAL units by the source's own marks
    // (DecodeH264); a parser would split a picture wherever its slices repeat parameter sets.
    if (id == AV_CODEC_ID_MPEG4) parser_ = av_parser_init(id);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    return true;
  }

  void CloseCodec() {
    largestSinceOpen_ = 0;
    if (parser_) av_parser_close(parser_);
    parser_ = nullptr;
    if (codec_) avcodec_free_context(&codec_);
    if (frame_) av_frame_free(&frame_);
    if (packet_) av_packet_free(&packet_);
    if (sws_) sws_freeContext(sws_);
    sws_ = nullptr;
  }

  void Decode(QueuedEvent& ev, uint64_t abortAtTake) {
    const auto& wp = ev.record.write_payload;
    if (waitKey_) {
      if (wp.type != ft_idr && wp.type != ft_decoder_data) return;
      waitKey_ = false;
    }
    if (!codec_ && !OpenCodec()) return;
    const int64_t ptsUs = static_cast<int64_t>(wp.nPTS) * 1000;
    if (initTimeUs_ < 0) initTimeUs_ = ptsUs;
    if (wp.flags & kPayloadDecodeOnly) hideBeforeUs_ = std::max(hideBeforeUs_, ptsUs + 1);
    if (encoding_ == kEncodingH264 || encoding_ == kEncodingH265) {
      DecodeH264(ev, ptsUs, abortAtTake);
      return;
    }
    if (!parser_) {
      packet_->data = ev.packet.data();
      packet_->size = ev.packet.size();
      packet_->pts = ptsUs;
      packet_->flags = wp.type == ft_idr ? AV_PKT_FLAG_KEY : 0;
      SendPacket(abortAtTake);
      return;
    }
    const uint8_t* in = ev.packet.data();
    int left = ev.packet.size();
    while (left > 0) {
      uint8_t* out = nullptr;
      int outSize = 0;
      int used = av_parser_parse2(parser_, codec_, &out, &outSize, in, left, ptsUs, ptsUs, 0);
      if (used < 0) break;
      in += used;
      left -= used;
      if (outSize > 0) {
        packet_->data = out;
        packet_->size = outSize;
        packet_->pts = parser_->pts;
        packet_->flags = parser_->key_frame == 1 ? AV_PKT_FLAG_KEY : 0;
        SendPacket(abortAtTake);
      }
    }
    if (playMode_ == pm_immediate) DrainPicture(abortAtTake);
    else if (wp.flags & kPayloadEndsAccessUnit) FlushParser(abortAtTake);
  }

  // One picture to the codec per access unit: at the payload that ends it, so a picture is
  // shown as soon as its last slice arrived. A preview is one picture with nothing after it.
  void DecodeH264(QueuedEvent& ev, int64_t ptsUs, uint64_t abortAtTake) {
    const auto& wp = ev.record.write_payload;
    const uint64_t tooLarge = units_.TooLarge();
    units_.Add(ev.packet.data(), static_cast<size_t>(ev.packet.size()), ptsUs,
               (wp.flags & kPayloadEndsAccessUnit) != 0, &done_);
    if (units_.TooLarge() != tooLarge)
      TRELO_TRACE(trace::kWarn, "[Ch#%02u] A picture grew beyond %zu MB without ending: dropped (%llu so far).\n",
                  unsigned(channel_), H264AccessUnits::kMaxUnitBytes >> 20,
                  static_cast<unsigned long long>(units_.TooLarge()));
    if (playMode_ == pm_immediate) units_.Flush(&done_);
    for (H264AccessUnit& unit : done_) {
      const size_t size = unit.bytes.size();
      if (size > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) continue;
      if (SaneAgainAfterHugeUnits(unit)) {
        TRELO_TRACE(trace::kInfo,
                    "[Ch#%02u] The stream is sane again after units of up to %zu KB: the decoder starts afresh at "
                    "this key picture and their memory goes back to the system.\n",
                    unsigned(channel_), largestSinceOpen_ >> 10);
        CloseCodec();
        if (!OpenCodec()) {
          done_.clear();   // sent to the codec that is gone: not again to the next
          return;
        }
        if (IMirel* m = Mirel()) {
          m->Sweep();
          m->Release();
        }
      }
      unit.bytes.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);  // FFmpeg reads past the end
      packet_->data = unit.bytes.data();
      packet_->size = static_cast<int>(size);
      packet_->pts = unit.pts;
      packet_->flags = unit.key ? AV_PKT_FLAG_KEY : 0;
      SendPacket(abortAtTake);
    }
    done_.clear();
    if (playMode_ == pm_immediate) DrainPicture(abortAtTake);
  }

  // Units of many megabytes (a broken or hostile camera) leave the codec with buffers their size for
  // as long as it lives, and the allocator with their memory. Once no unit of the last
  // kSaneWindowUs to kSaneWindowUs * 2 came near them, the codec is opened afresh at a key picture
  // (not itself that large: a camera whose key pictures are large is sane) and the free memory
  // goes back to the system.
  static constexpr size_t kHugeUnitBytes = 2u << 20;
  static constexpr int64_t kSaneWindowUs = 5'000'000;
  bool SaneAgainAfterHugeUnits(const H264AccessUnit& unit) {
    const size_t size = unit.bytes.size();
    if (windowStartUs_ == INT64_MIN || unit.pts < windowStartUs_ || unit.pts - windowStartUs_ >= kSaneWindowUs) {
      previousWindowLargest_ = windowStartUs_ == INT64_MIN ? SIZE_MAX : windowLargest_;
      windowLargest_ = 0;
      windowStartUs_ = unit.pts;
    }
    const size_t recent = std::max({windowLargest_, previousWindowLargest_, size});
    windowLargest_ = std::max(windowLargest_, size);
    largestSinceOpen_ = std::max(largestSinceOpen_, size);
    return unit.key && largestSinceOpen_ >= kHugeUnitBytes && recent != SIZE_MAX && largestSinceOpen_ / 4 > recent;
  }

  // The parser passes a picture on only when the next one begins, a frame interval later. When
  // the source says this payload completed the picture, the parser gives it up now; a stream
  // without reordering then shows it at once (one that reorders is still held by the codec,
  // as its order requires). The parser goes on with the next picture as before.
  void FlushParser(uint64_t abortAtTake, bool asKeyFrame = false) {
    if (!parser_) return;
    uint8_t* out = nullptr;
    int outSize = 0;
    av_parser_parse2(parser_, codec_, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (outSize > 0) {
      packet_->data = out;
      packet_->size = outSize;
      packet_->pts = parser_->pts;
      packet_->flags = asKeyFrame || parser_->key_frame == 1 ? AV_PKT_FLAG_KEY : 0;
      SendPacket(abortAtTake);
    }
  }

  // A preview is one picture with nothing after it: the parser would hold it until the next one begins and
  // the codec until its reorder delay fills, so both give up what they hold now.
  void DrainPicture(uint64_t abortAtTake) {
    FlushParser(abortAtTake, true);
    if (avcodec_send_packet(codec_, nullptr) == 0) {
      while (avcodec_receive_frame(codec_, frame_) == 0) {
        ++tally_.decoded;
        Deliver(frame_, abortAtTake);
        av_frame_unref(frame_);
      }
    }
    avcodec_flush_buffers(codec_);
  }

  void SendPacket(uint64_t abortAtTake) {
    ++tally_.in;
    if (avcodec_send_packet(codec_, packet_) < 0) {
      ++tally_.refused;
      return;
    }
    while (avcodec_receive_frame(codec_, frame_) == 0) {
      ++tally_.decoded;
      Deliver(frame_, abortAtTake);
      av_frame_unref(frame_);
    }
  }

  // What became of a stream's pictures, told when it stops: a black tile or a short clip reads
  // from the trace whether the pictures came, and whether the codec took them.
  void TellTally() {
    if (tally_.in)
      TRELO_TRACE(trace::kInfo, "[Ch#%02u] video decoder: %llu pictures in, %llu decoded, %llu refused\n",
                  unsigned(channel_), static_cast<unsigned long long>(tally_.in),
                  static_cast<unsigned long long>(tally_.decoded), static_cast<unsigned long long>(tally_.refused));
    tally_ = Tally();
  }

  void Deliver(AVFrame* f, uint64_t abortAtTake) {
    if (discardPictures_) return;
    // Decoded only to reach the picture a playback starts at.
    if (const int64_t t = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts; t < hideBeforeUs_)
      return;
    {
      std::lock_guard<std::mutex> g(lock_);
      if (paused_) return;
    }
    if (f->width <= 0 || f->height <= 0 || f->width > 0xFFFF || f->height > 0xFFFF) return;
    const Size out = FitOutput(f->width, f->height, OutputBound());
    const int w = out.w, h = out.h;
    // The renderer learns a new picture size from a set-up before the first picture of that size.
    if (w != width_ || h != height_ || !setupSent_) {
      width_ = w;
      height_ = h;
      SendSetup();
    }
    IMirel* mirel = Mirel();
    if (!mirel) return;
    const bool planar420 = f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P;
    const bool planar422 = f->format == AV_PIX_FMT_YUV422P || f->format == AV_PIX_FMT_YUVJ422P;
    const bool planar444 = f->format == AV_PIX_FMT_YUV444P || f->format == AV_PIX_FMT_YUVJ444P;
    const int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    const frame_type_t type = f->key_frame ? ft_idr : ft_noidr;
    media_data_t rec{};
    MirelBlock block;
    if (planar420 && w == f->width && h == f->height) {
      // Shown at its decoded size: the renderer reads the codec's own planes, which a reference
      // to the frame keeps from reuse until the renderer gives the record back. Copying each
      // picture into a block of its own was most of what showing it cost beyond decoding.
      AVFrame* held = av_frame_clone(f);
      if (!held) {
        mirel->Release();
        return;
      }
      const picture_planes planes{{held->data[0], held->data[1], held->data[2]},
                                  {held->linesize[0], held->linesize[1], held->linesize[2]},
                                  w,
                                  h};
      block = MirelBlock(mirel, &planes, sizeof planes, &FreeHeldFrame, held);
      mirel->Release();
      if (!block) return;
      rec = MakePayload(type, static_cast<uint64_t>(pts), block.data(), block.size(), PackPictureSize(w, h));
      rec.write_payload.flags = kPayloadPicturePlanes;
    } else {
      const int cw = (w + 1) / 2, ch = (h + 1) / 2;
      const uint32_t size = static_cast<uint32_t>(w * h + 2 * cw * ch);
      // A shrunk picture brings the decoded one along as 4:2:0, so that a snapshot is the picture
      // at the size the camera sent it: by reference (no copy) for 4:2:0, and for 4:2:2 (JPEG
      // cameras) too, every other chroma row read by a doubled stride; the luma of 4:4:4 by
      // reference, its chroma averaged down into the block beside the tile's picture.
      const bool shrunk = w != f->width || h != f->height;
      AVFrame* full = shrunk && (planar420 || planar422 || planar444) ? av_frame_clone(f) : nullptr;
      if (full) {
        const uint32_t fcw = static_cast<uint32_t>(full->width + 1) / 2, fch = static_cast<uint32_t>(full->height + 1) / 2;
        const uint32_t halved = planar444 ? 2 * fcw * fch : 0;
        const uint32_t at = size + static_cast<uint32_t>(sizeof(picture_planes));
        block = MirelBlock(mirel, nullptr, at + halved, &FreeHeldFrame, full);
        if (block) {
          picture_planes planes{{full->data[0], full->data[1], full->data[2]},
                                {full->linesize[0], full->linesize[1], full->linesize[2]},
                                full->width,
                                full->height};
          if (planar422) {
            planes.stride[1] *= 2;
            planes.stride[2] *= 2;
          } else if (planar444) {
            for (int p = 1; p < 3; ++p) {
              uint8_t* to = block.data() + at + (p - 1) * fcw * fch;
              HalveChroma(full->data[p], full->linesize[p], full->width, full->height, to);
              planes.plane[p] = to;
              planes.stride[p] = static_cast<int32_t>(fcw);
            }
          }
          std::memcpy(block.data() + size, &planes, sizeof planes);
        }
      } else {
        block = MirelBlock(mirel, size);
      }
      mirel->Release();
      if (!block) return;
      uint8_t* dst[3] = {block.data(), block.data() + w * h, block.data() + w * h + cw * ch};
      int dstStride[3] = {w, cw, cw};
      if (planar420) {
        // Shrinking for a tile is most of what a tile costs beyond decoding; plane by plane, so a
        // 4:2:0 picture keeps its range.
        const render::PlanarPicture from{{f->data[0], f->data[1], f->data[2]},
                                         {f->linesize[0], f->linesize[1], f->linesize[2]},
                                         f->width,
                                         f->height};
        const render::I420Planes to{{dst[0], dst[1], dst[2]}, {dstStride[0], dstStride[1], dstStride[2]}, w, h};
        if (!scaler_.Scale(from, to)) return;
      } else {
        // Other layouts (4:2:2 and 4:4:4 from JPEG cameras, packed formats) become 4:2:0 here.
        sws_ = sws_getCachedContext(sws_, f->width, f->height, static_cast<AVPixelFormat>(f->format), w, h,
                                    AV_PIX_FMT_YUV420P, SWS_AREA, nullptr, nullptr, nullptr);
        if (!sws_) return;
        sws_scale(sws_, f->data, f->linesize, 0, f->height, dst, dstStride);
      }
      rec = MakePayload(type, static_cast<uint64_t>(pts), block.data(), block.size(), PackPictureSize(w, h));
      if (full) rec.write_payload.flags = kPayloadWithFullPicture;
    }
    // A renderer whose queue is full keeps the picture waiting here; a flush or stop
    // that arrived meanwhile ends the wait.
    for (;;) {
      HRESULT hr = Forward(mdt_write_payload, rec);
      if (hr != S_MEDIA_QUEUE_FULL) break;
      std::unique_lock<std::mutex> lk(lock_);
      if (quit_ || abort_ != abortAtTake) break;
      if (resendSetup_) {
        resendSetup_ = false;
        lk.unlock();
        SendSetup();
        continue;
      }
      waitingForRoom_ = true;
      wake_.wait_for(lk, std::chrono::milliseconds(5));
      waitingForRoom_ = false;
    }
  }

  void SendSetup() {
    IMirel* mirel = Mirel();
    if (!mirel) return;
    video_setup_block vb{0, width_, height_};
    MirelBlock block(mirel, &vb, sizeof vb);
    mirel->Release();
    if (!block) return;
    Forward(mdt_setup, MakeRenderSetup(0, initTimeUs_ < 0 ? 0 : initTimeUs_, block.data(), block.size()));
    setupSent_ = true;
  }

  // The largest size any attached window asked for; empty when one did not say.
  Size OutputBound() {
    std::lock_guard<std::mutex> g(lock_);
    Size b;
    auto widen = [&](Size s) {
      if (s.w <= 0 || s.h <= 0) return false;
      b.w = std::max(b.w, s.w);
      b.h = std::max(b.h, s.h);
      return true;
    };
    for (auto& [window, size] : windowSizes_)
      if (!widen(size)) return Size{};
    if (pendingSizeSet_ && !widen(pendingSize_)) return Size{};
    return b;
  }

  IMirel* Mirel() {
    std::lock_guard<std::mutex> g(lock_);
    if (mirel_) mirel_->AddRef();
    return mirel_;
  }

  HRESULT Forward(media_data_type_t kind, const media_data_t& rec) { return ForwardEvent(downstream_, st_video, kind, rec); }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<QueuedEvent> queue_;
  size_t payloads_ = 0;
  size_t queuedBytes_ = 0;  // of the queued payloads
  size_t pictures_ = 0;       // queued payloads that start a picture
  uint64_t lastQueuedPts_ = 0;
  bool queuedPtsKnown_ = false;
  uint64_t abort_ = 0;
  bool quit_ = false;
  bool endOnWorker_ = false;  // the worker deletes the object when its loop ends
  bool paused_ = false;
  bool wanted_ = true;  // something shows the pictures (vpPicturesWanted)
  bool resendSetup_ = false;
  bool waitingForRoom_ = false;  // a picture waits for room in the renderer's queue
  bool refused_ = false;         // the source was told the queue is full and waits to be asked
  // Sizes of the attached windows, by window (0: a size given without a window).
  std::map<uintptr_t, Size> windowSizes_;
  Size pendingSize_;
  bool pendingSizeSet_ = false;
  IMirel* mirel_ = nullptr;
  IMediaFilter* source_ = nullptr;
  uint16_t channel_ = 0xFFFF;
  uint32_t sourceCookie_ = 0;
  DownstreamTable downstream_;
  std::thread worker_;

  // Decoding state (worker thread only).
  uint32_t encoding_ = 0;
  std::vector<uint8_t> extradata_;
  AVCodecContext* codec_ = nullptr;
  AVCodecParserContext* parser_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  render::PictureScaler scaler_;  // the tile shrink
  H264AccessUnits units_;  // H.264 or H.265 pictures joined from their NAL units
  size_t largestSinceOpen_ = 0;  // the largest unit the codec was given since it opened
  int64_t windowStartUs_ = INT64_MIN;
  size_t windowLargest_ = 0, previousWindowLargest_ = 0;
  bool missingDecoderTold_ = false;
  struct Tally {
    uint64_t in = 0, decoded = 0, refused = 0;
  } tally_;  // since the stream started
  std::vector<H264AccessUnit> done_;  // units completed by the payload in hand
  bool waitKey_ = true;
  bool setupSent_ = false;
  int64_t initTimeUs_ = -1;
  RenderPlayMode playMode_ = pm_live;  // of the stream now running, from its start record
  int width_ = 0, height_ = 0;
  // Decoding on demand (worker thread only).
  bool sourceStarted_ = false;    // between the source's start and stop
  bool rendererRunning_ = false;  // the renderer was sent a start and no stop since
  bool idle_ = false;             // nothing wants pictures: payloads are kept, not decoded
  int64_t hideBeforeUs_ = INT64_MIN;  // pictures timed before it are not shown (kPayloadDecodeOnly)
  bool discardPictures_ = false;  // catching up on a kept group: pictures are not delivered
  std::vector<QueuedEvent> kept_;
  size_t keptBytes_ = 0;
};

}  // namespace

HRESULT CreateVideoDecoder(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateMediaObject<CVideoDecoder>(outer, riid, ppv);
}
