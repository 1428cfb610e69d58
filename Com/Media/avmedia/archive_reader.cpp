#include "Com/Media/avmedia/archive_reader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "Com/Media/avmedia/media_file.h"
#include "Com/Media/avmedia/stream_toolkit.h"
#include "platform/win/trace.h"

namespace {

constexpr int kQueueFullRetryMs = 5;
constexpr int kPollMs = 50;
// How long after a clip being written finished its successor may take to show up in the
// archive (the recorder begins it at once and hands its first blocks to the file within 0.4 s).
constexpr int kNextClipWaitMs = 3000;

class CArchiveReader final : public com::Object<CArchiveReader, IArchiveReader, IMediaFilter> {
 public:
  ~CArchiveReader() override {
    StopThread();
    downstream_.RemoveAll();
    if (store_) store_->Release();
    if (mirel_) mirel_->Release();
  }

  // IArchiveReader
  HRESULT Open(IStreamToolkit* archive, uint16_t channel) override {
    if (!archive) return E_POINTER;
    IArchiveStore* store = nullptr;
    if (FAILED(archive->QueryInterface(IID_IArchiveStore, reinterpret_cast<void**>(&store)))) return E_NOINTERFACE;
    std::lock_guard<std::mutex> g(lock_);
    if (store_) store_->Release();
    store_ = store;
    channel_ = channel;
    return S_OK;
  }

  HRESULT Play(bin_t* bins, uint32_t count, int32_t fast, int64_t startTime) override {
    if (!bins && count) return E_POINTER;
    std::vector<clip_t> clips;
    for (uint32_t i = 0; i < count; ++i)
      for (uint32_t j = 0; j < bins[i].nCount; ++j)
        // A clip being written is listed with the end it had then: it may reach the start by now.
        if (bins[i].pClips[j].nEndTime > startTime || bins[i].pClips[j].nId < 0) clips.push_back(bins[i].pClips[j]);
    std::sort(clips.begin(), clips.end(), [](const clip_t& a, const clip_t& b) { return a.nCreationTime < b.nCreationTime; });
    std::lock_guard<std::mutex> op(opLock_);
    {
      std::lock_guard<std::mutex> g(lock_);
      if (!store_ || !mirel_) return E_MEDIA_NOT_INITIALIZED;
    }
    StopThread();
    EndStream();
    if (clips.empty()) return S_FALSE;
    position_ = startTime;
    stop_ = false;
    streamOpen_ = true;
    worker_ = std::thread([this, clips = std::move(clips), fast, startTime] { Run(clips, fast != 0, startTime); });
    return S_OK;
  }

  HRESULT Stop(int32_t, int32_t, int64_t* pCurrentTime) override {
    std::lock_guard<std::mutex> op(opLock_);
    StopThread();
    EndStream();
    if (pCurrentTime) *pCurrentTime = position_;
    return S_OK;
  }

  HRESULT ShowPreview(clip_t* clip, int64_t previewTime) override {
    if (!clip) return E_POINTER;
    if (clip->nId == 0) return E_INVALIDARG;
    std::lock_guard<std::mutex> op(opLock_);
    {
      std::lock_guard<std::mutex> g(lock_);
      if (!store_ || !mirel_) return E_MEDIA_NOT_INITIALIZED;
    }
    StopThread();
    EndStream();
    MediaFileReader file;
    // A preview takes what is written now; it waits for nothing.
    const HRESULT opened = OpenClip(*clip, &file, [] { return true; });
    if (FAILED(opened)) return opened;
    if (!file.video.present) return E_FAIL;
    const int64_t clipMs = clip->nCreationTime / 1000;
    file.SeekMs(std::max<int64_t>(0, previewTime / 1000 - clipMs));
    MediaPacket pkt;
    while (file.Next(&pkt))
      if (pkt.stream == 1 && pkt.key) break;
    if (pkt.stream != 1 || !pkt.key) return E_FAIL;
    streamOpen_ = true;
    const uint64_t pts = static_cast<uint64_t>(clipMs + pkt.ptsMs);
    SendToAll(st_video, mdt_start, MakeStart(pm_immediate));
    SendSetup(st_video, file.video, pts);
    MirelBlock b(mirel_, pkt.data.data(), static_cast<uint32_t>(pkt.data.size()));
    HRESULT hr = Deliver(st_video, MakePayload(ft_idr, pts, b.data(), b.size()), false);
    position_ = static_cast<int64_t>(pts) * 1000;
    return FAILED(hr) ? hr : S_OK;
  }

  // IMediaFilter
  HRESULT Initialize(IMirel* pMirel) override {
    if (!pMirel) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    SwapMirel(mirel_, pMirel);
    return S_OK;
  }
  HRESULT ConnectTo(uint16_t ch, stream_type_t type, IMediaFilter* dest, uint32_t* cookie) override {
    if (type != st_video && type != st_audio) return E_MEDIA_STREAM_TYPE;
    return downstream_.Add(this, ch, type, dest, cookie);
  }
  HRESULT Disconnect(uint32_t cookie) override { return downstream_.Remove(cookie); }
  HRESULT SetSource(uint16_t, stream_type_t, uint32_t, IMediaFilter*) override { return E_NOTIMPL; }
  HRESULT UnsetSource() override { return E_NOTIMPL; }
  HRESULT RequestData(uint32_t, uint64_t) override { return S_OK; }
  HRESULT OnMediaEvent(stream_type_t, media_data_type_t, media_data_t) override { return E_NOTIMPL; }

 private:
  void StopThread() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
  }

  // Opens a clip's file: a finished clip as it is, one being written (its nId negative) up
  // to what its recorder has flushed, then what it flushes later while it grows, until
  // `stopped` or it stops growing.
  HRESULT OpenClip(const clip_t& clip, MediaFileReader* file, std::function<bool()> stopped) {
    char path[4096];
    ComPtr<IArchiveStore> held;
    {
      std::lock_guard<std::mutex> g(lock_);
      if (!store_) return E_MEDIA_NOT_INITIALIZED;
      if (FAILED(store_->ClipPath(&clip, path, sizeof path))) return E_INVALIDARG;
      held = ComPtr<IArchiveStore>(store_);
    }
    uint64_t bytes = 0;
    int64_t end = 0;
    const HRESULT state = held->ClipWrittenTo(&clip, &bytes, &end);
    if (FAILED(state)) return state;
    if (state == S_FALSE) return file->Open(path) ? S_OK : E_FAIL;
    GrowingFile growing;
    growing.written = [held, clip](uint64_t* b) {
      int64_t e = 0;
      return held->ClipWrittenTo(&clip, b, &e) == S_OK;
    };
    growing.stopped = std::move(stopped);
    return file->OpenGrowing(path, std::move(growing)) ? S_OK : E_FAIL;
  }

  // Ends the stream the decoders were last given.
  void EndStream() {
    if (!streamOpen_) return;
    streamOpen_ = false;
    SendToAll(st_video | st_audio, mdt_flush, media_data_t{});
    SendToAll(st_video | st_audio, mdt_stop, MakeStop(1));
  }

  void SendToAll(int types, media_data_type_t kind, const media_data_t& rec) {
    for (auto& e : downstream_.Snapshot(types)) {
      e.filter->OnMediaEvent(e.type, kind, rec);
      e.filter->Release();
    }
  }

  void SendSetup(stream_type_t st, const MediaStreamInfo& info, uint64_t ptsMs) {
    for (auto& e : downstream_.Snapshot(st)) {
      SendStreamSetup(e.filter, st, info, ptsMs, mirel_);
      e.filter->Release();
    }
  }

  // Offers a frame until the element takes it or playing stops.
  HRESULT Deliver(stream_type_t st, const media_data_t& rec, bool interruptible) {
    auto subs = downstream_.Snapshot(st);
    HRESULT result = S_OK;
    for (auto& e : subs) {
      for (int i = 0; i < 2000; ++i) {
        HRESULT hr = e.filter->OnMediaEvent(st, mdt_write_payload, rec);
        if (hr != S_MEDIA_QUEUE_FULL) {
          if (FAILED(hr)) result = hr;
          break;
        }
        if (interruptible && stop_) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kQueueFullRetryMs));
      }
    }
    for (auto& e : subs) e.filter->Release();
    return result;
  }

  // A clip opened ahead of its turn, with what was read of it up to its first picture a decoder
  // can start from: going from one clip into the next then waits for no file.
  struct OpenedClip {
    clip_t clip{};
    std::unique_ptr<MediaFileReader> file;
    std::vector<MediaPacket> head;  // read ahead, in file order
    bool ok = false;
  };

  // Opens a clip and reads it up to its first key picture; one holding startTime starts from the
  // key picture before it. A clip being written has no index to seek by: it is read from its
  // start (the pictures before startTime are passed over as they come).
  OpenedClip Prepare(const clip_t& clip, int64_t startTime) {
    const auto began = std::chrono::steady_clock::now();
    OpenedClip o;
    o.clip = clip;
    o.file = std::make_unique<MediaFileReader>();
    auto stopped = [this] { return stop_.load(); };
    if (FAILED(OpenClip(clip, o.file.get(), stopped))) return o;
    if (startTime > clip.nCreationTime && !o.file->Growing() &&
        !o.file->SeekMs((startTime - clip.nCreationTime) / 1000)) {
      o.file = std::make_unique<MediaFileReader>();
      if (FAILED(OpenClip(clip, o.file.get(), stopped))) return o;
    }
    MediaPacket pkt;
    while (!stop_ && o.file->Next(&pkt)) {
      const bool start = (pkt.stream == 1 && pkt.key) || !o.file->video.present;
      o.head.push_back(std::move(pkt));
      if (start) break;
    }
    o.ok = true;
    TRELO_TRACE(trace::kDebug, "archive reader: clip %lld opened and read to its first key picture in %lld ms\n",
                static_cast<long long>(clip.nId),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - began).count()));
    return o;
  }

  // The clip that goes on where `clip` ends: its recorder begins the next one at the picture
  // that ended it. Waited for while `clip` is being written and a moment after it finished (its
  // successor is listed once something of it reached the file); a finished clip is asked once.
  bool FindNext(const clip_t& clip, clip_t* next) {
    ComPtr<IArchiveStore> store;
    {
      std::lock_guard<std::mutex> g(lock_);
      if (!store_) return false;
      store = ComPtr<IArchiveStore>(store_);
    }
    int waitedMs = 0;
    for (;;) {
      if (stop_) return false;
      uint64_t bytes = 0;
      int64_t end = 0;
      const HRESULT state = store->ClipWrittenTo(&clip, &bytes, &end);
      if (FAILED(state)) return false;
      if (state == S_FALSE) {
        if (store->ClipBegunAfter(channel_, clip.nCreationTime, next) == S_OK && next->nCreationTime <= end + kClipJoinUs)
          return true;
        if (clip.nId > 0 || waitedMs >= kNextClipWaitMs) return false;
        waitedMs += kPollMs;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
  }

  // What a playback has sent so far: whether the decoders were set up, and the pictures from the
  // key picture before the start time, which go out (decoded, not shown) once the start is reached.
  struct Delivery {
    bool fast = false;
    int64_t startUs = 0;
    bool started = false;
    bool videoSet = false, audioSet = false;
    std::vector<std::pair<uint64_t, MediaPacket>> lead;
  };

  void Run(const std::vector<clip_t> clips, bool fast, int64_t startTime) {
    SendToAll(st_video | st_audio, mdt_start, MakeStart(pm_synced));
    Delivery d;
    d.fast = fast;
    d.startUs = startTime;
    OpenedClip current = Prepare(clips.front(), startTime);
    size_t listed = 1;
    while (!stop_) {
      // The next clip opens while this one plays: a listed one, else the one the recording went on in.
      std::future<OpenedClip> ahead;
      if (listed < clips.size()) {
        ahead = std::async(std::launch::async, [this, c = clips[listed++], startTime] { return Prepare(c, startTime); });
      } else {
        ahead = std::async(std::launch::async, [this, c = current.clip] {
          clip_t next{};
          return FindNext(c, &next) ? Prepare(next, 0) : OpenedClip{};
        });
      }
      // A swept or damaged clip is passed over; one being written is followed while it grows.
      if (current.ok) PlayClip(current, &d);
      current = ahead.get();
      if (current.clip.nId == 0) break;  // nothing goes on
    }
  }

  void PlayClip(OpenedClip& o, Delivery* d) {
    const MediaFileReader& file = *o.file;
    const int64_t clipMs = o.clip.nCreationTime / 1000;
    bool waitKey = true;
    size_t read = 0;
    MediaPacket pkt;
    auto next = [&] {
      if (read < o.head.size()) {
        pkt = std::move(o.head[read++]);
        return true;
      }
      return o.file->Next(&pkt);
    };
    while (!stop_ && next()) {
      const uint64_t pts = static_cast<uint64_t>(clipMs + pkt.ptsMs);
      const bool early = !d->started && static_cast<int64_t>(pts) * 1000 < d->startUs;
      if (pkt.stream == 1) {
        if (waitKey && !pkt.key) continue;
        waitKey = false;
        if (d->fast && !pkt.key) continue;
        if (early) {
          if (d->fast) continue;
          if (pkt.key) d->lead.clear();
          d->lead.emplace_back(pts, std::move(pkt));
          continue;
        }
        if (!d->started) {
          d->started = true;
          for (auto& [leadPts, leadPkt] : d->lead) SendPicture(file, leadPts, leadPkt, true, d);
          d->lead.clear();
        }
        SendPicture(file, pts, pkt, false, d);
      } else if (early) {
        continue;  // sound before the start time is not played
      } else if (!file.video.present && !d->fast && !d->audioSet) {
        // A clip of a camera that sends sound alone: its sound is played (nothing is shown).
        SendSetup(st_audio, file.audio, pts);
        d->audioSet = true;
        MirelBlock b(mirel_, pkt.data.data(), static_cast<uint32_t>(pkt.data.size()));
        Deliver(st_audio, MakePayload(ft_audio, pts, b.data(), b.size()), true);
        position_ = static_cast<int64_t>(pts) * 1000;
      } else if (d->audioSet && !d->fast && file.audio.present) {
        MirelBlock b(mirel_, pkt.data.data(), static_cast<uint32_t>(pkt.data.size()));
        Deliver(st_audio, MakePayload(ft_audio, pts, b.data(), b.size()), true);
        if (!file.video.present) position_ = static_cast<int64_t>(pts) * 1000;
      }
    }
  }

  // One picture to the video decoder; a hidden one is decoded and not shown.
  void SendPicture(const MediaFileReader& file, uint64_t pts, const MediaPacket& pkt, bool hidden, Delivery* d) {
    if (!d->videoSet) {
      SendSetup(st_video, file.video, pts);
      d->videoSet = true;
    }
    if (!d->audioSet) {
      if (file.audio.present && !d->fast) SendSetup(st_audio, file.audio, pts);
      else SendToAll(st_audio, mdt_setup, MakeSession(1, 0, pts));
      d->audioSet = true;
    }
    MirelBlock b(mirel_, pkt.data.data(), static_cast<uint32_t>(pkt.data.size()));
    media_data_t rec = MakePayload(pkt.key ? ft_idr : ft_noidr, pts, b.data(), b.size());
    // A packet of the file is one whole picture.
    rec.write_payload.flags = kPayloadEndsAccessUnit | (hidden ? kPayloadDecodeOnly : 0);
    Deliver(st_video, rec, true);
    if (!hidden) position_ = static_cast<int64_t>(pts) * 1000;
  }

  std::mutex lock_;    // store_, mirel_
  std::mutex opLock_;  // one Play, Stop or ShowPreview at a time
  IMirel* mirel_ = nullptr;
  IArchiveStore* store_ = nullptr;
  uint16_t channel_ = 0;
  DownstreamTable downstream_;
  std::thread worker_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> position_{0};
  bool streamOpen_ = false;
};

}  // namespace

HRESULT CreateArchiveReader(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateMediaObject<CArchiveReader>(outer, riid, ppv);
}
