#include "Com/Media/avmedia/recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "Com/Media/avmedia/access_units.h"
#include "Com/Media/avmedia/media_file.h"
#include "Com/Media/avmedia/stream_toolkit.h"
#include "platform/gui/text.h"
#include "platform/win/trace.h"

namespace {

using Clock = std::chrono::steady_clock;

// Video kept before a clip's header is written, waiting for the audio stream's description.
constexpr int64_t kHeaderWaitMs = 500;
// How often what a clip has muxed goes into its file, by the clock and by the clip's own
// time (frames that arrive in a burst after a stall go in as soon as they make up the
// interval): a crash of the program loses at most this much (and the picture being
// assembled).
constexpr auto kFlushEvery = std::chrono::milliseconds(400);
constexpr int64_t kFlushEveryMs = 400;
// How often the file's data goes onto the disk itself: a power cut loses at most this much.
constexpr auto kSyncEvery = std::chrono::seconds(2);
// How often each open clip file is checked to still be where the archive put it: a folder
// removed under the recorder, or a disk unmounted, lets every write go on "succeeding" into a
// file nobody will ever see again.
constexpr auto kCheckEvery = std::chrono::milliseconds(250);
// After a write failed, a new clip is tried this often (at a key frame), once the recording
// folder is there and has this much room again.
constexpr auto kRetryEvery = std::chrono::milliseconds(500);
constexpr uint64_t kResumeFreeBytes = 8ull << 20;

// Puts the open clip files on the disk every kSyncEvery, and checks every kCheckEvery that
// each is still reachable by its name, on a thread of its own: a sync can take long on a busy
// disk, and the thread that hands the recorder a camera's frames must not wait for one.
// Never destroyed: recorders may outlive static destruction.
class ClipSyncer {
 public:
  static ClipSyncer& Instance() {
    static ClipSyncer* syncer = new ClipSyncer();
    return *syncer;
  }
  // Starts syncing a file; 0 when it cannot be opened.
  uint64_t Watch(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::lock_guard<std::mutex> g(lock_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    files_[next_] = File{fd, 0, path};
    return next_++;
  }
  void Forget(uint64_t token) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = files_.find(token);
    if (it == files_.end()) return;
    ::close(it->second.fd);
    files_.erase(it);
  }
  // errno of the file's last failed sync, or ENOENT once its name no longer leads to it;
  // 0 when neither.
  int LastError(uint64_t token) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = files_.find(token);
    return it == files_.end() ? 0 : it->second.error;
  }

 private:
  struct File {
    int fd;
    int error;
    std::string path;
  };
  struct Due {
    uint64_t token;
    int fd;
    std::string path;
  };
  ClipSyncer() = default;

  // 0 while the open file is the one its path names; else why it is not (unlinked, its
  // folder gone, its disk unmounted under it).
  static int Reachable(int fd, const std::string& path) {
    struct stat held {}, named {};
    if (::fstat(fd, &held) != 0) return errno;
    if (held.st_nlink == 0) return ENOENT;
    if (::stat(path.c_str(), &named) != 0) return errno == ENOTDIR ? ENOENT : errno;
    return named.st_dev == held.st_dev && named.st_ino == held.st_ino ? 0 : ENOENT;
  }

  void Run() {
    std::unique_lock<std::mutex> l(lock_);
    Clock::time_point lastSync = Clock::now();
    for (;;) {
      wake_.wait_for(l, kCheckEvery);
      const bool sync = Clock::now() - lastSync >= kSyncEvery;
      if (sync) lastSync = Clock::now();
      // Each file through a descriptor of its own, so Forget never waits for a sync.
      std::vector<Due> due;
      for (auto& [token, f] : files_)
        if (!f.error) due.push_back({token, ::dup(f.fd), f.path});
      l.unlock();
      std::vector<std::pair<uint64_t, int>> failed;
      for (const Due& d : due) {
        if (d.fd < 0) continue;
        int error = Reachable(d.fd, d.path);
        if (!error && sync && ::fdatasync(d.fd) != 0) error = errno;
        if (error) failed.push_back({d.token, error});
        ::close(d.fd);
      }
      l.lock();
      for (auto [token, error] : failed)
        if (auto it = files_.find(token); it != files_.end()) it->second.error = error;
    }
  }
  std::mutex lock_;
  std::condition_variable wake_;
  std::map<uint64_t, File> files_;
  uint64_t next_ = 1;
  std::thread thread_;
};

// Indexes finished clips on a thread of its own, in the order they finished. An index entry
// waits for the clip's data, its name and the index itself to reach the disk, which on a busy
// disk takes seconds; the frames of the clip that follows must go on into their own file
// meanwhile, or a crash in those seconds would lose them all. Never destroyed: recorders may
// outlive static destruction.
class ClipCommitter {
 public:
  // What the commits of one recorder share with it.
  struct Account {
    std::mutex lock;
    std::condition_variable idle;
    int pending = 0;
    int error = 0;  // errno of a commit that found no room, until the recorder takes it
  };

  static ClipCommitter& Instance() {
    static ClipCommitter* committer = new ClipCommitter();
    return *committer;
  }

  void Queue(IArchiveStore* store, uint64_t ticket, int64_t endUs, uint32_t info, std::shared_ptr<Account> account) {
    store->AddRef();
    {
      std::lock_guard<std::mutex> a(account->lock);
      ++account->pending;
    }
    std::lock_guard<std::mutex> g(lock_);
    jobs_.push_back(Job{store, ticket, endUs, info, std::move(account)});
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    wake_.notify_one();
  }

  // Waits until every clip of the account queued so far is indexed (or failed).
  static void WaitIdle(Account& account) {
    std::unique_lock<std::mutex> l(account.lock);
    account.idle.wait(l, [&] { return account.pending == 0; });
  }

 private:
  struct Job {
    IArchiveStore* store;
    uint64_t ticket;
    int64_t endUs;
    uint32_t info;
    std::shared_ptr<Account> account;
  };
  ClipCommitter() = default;
  void Run() {
    std::unique_lock<std::mutex> l(lock_);
    for (;;) {
      wake_.wait(l, [this] { return !jobs_.empty(); });
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      l.unlock();
      const HRESULT hr = job.store->CommitClip(job.ticket, job.endUs, job.info);
      job.store->Release();
      {
        std::lock_guard<std::mutex> a(job.account->lock);
        if (hr == E_ARCHIVE_DISK_FULL) job.account->error = ENOSPC;
        --job.account->pending;
      }
      job.account->idle.notify_all();
      l.lock();
    }
  }
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::thread thread_;
};

struct StreamDesc {
  bool started = false;
  uint32_t encoding = 0;
  std::vector<uint8_t> config;
  int rate = 8000;
  int channels = 1;
};

struct Packet {
  int stream;  // 1 video, 2 audio
  int64_t ptsMs;
  bool key;
  std::vector<uint8_t> data;
};

// The dimensions of a video stream, from decoding its first key frame.
bool ProbeVideoSize(AVCodecID id, const std::vector<uint8_t>& extradata, const std::vector<uint8_t>& frame, int* w,
                    int* h) {
  const AVCodec* dec = avcodec_find_decoder(id);
  if (!dec) return false;
  AVCodecContext* c = avcodec_alloc_context3(dec);
  if (!c) return false;
  if (!extradata.empty()) {
    c->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(c->extradata, extradata.data(), extradata.size());
    c->extradata_size = static_cast<int>(extradata.size());
  }
  bool ok = false;
  if (avcodec_open2(c, dec, nullptr) == 0) {
    AVPacket* p = av_packet_alloc();
    std::vector<uint8_t> buf(frame);
    buf.resize(buf.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    p->data = buf.data();
    p->size = static_cast<int>(frame.size());
    AVFrame* f = av_frame_alloc();
    avcodec_send_packet(c, p);
    avcodec_send_packet(c, nullptr);
    if (avcodec_receive_frame(c, f) == 0) {
      *w = f->width;
      *h = f->height;
      ok = *w > 0 && *h > 0;
    } else if (c->width > 0 && c->height > 0) {
      *w = c->width;
      *h = c->height;
      ok = true;
    }
    av_frame_free(&f);
    av_packet_free(&p);
  }
  avcodec_free_context(&c);
  return ok;
}

class CRecorder final : public com::Object<CRecorder, IRecorder, IRecorderStatus, IMediaFilter> {
 public:
  ~CRecorder() override {
    std::lock_guard<std::mutex> g(lock_);
    FinishClip();
    if (store_) store_->Release();
    if (mirel_) mirel_->Release();
  }

  // IRecorder
  HRESULT StartRecording(IStreamToolkit* archive, uint32_t mode) override {
    if (!archive) return E_POINTER;
    IArchiveStore* store = nullptr;
    if (FAILED(archive->QueryInterface(IID_IArchiveStore, reinterpret_cast<void**>(&store)))) return E_NOINTERFACE;
    int64_t duration = 0;
    archive->GetMaximumFileDuration(&duration);
    char16_t* prefix = nullptr;
    std::string storage;
    if (SUCCEEDED(archive->GetBinPrefix(&prefix)) && prefix) storage = text::Utf16ToUtf8(prefix);
    CoTaskMemFree(prefix);
    std::lock_guard<std::mutex> g(lock_);
    FinishClip();
    if (store_) store_->Release();
    store_ = store;
    storage_ = storage;
    fileDurationMs_ = duration > 0 ? duration / 1000 : 60000;
    mode_ = mode;
    clipInfo_ = mode;
    return S_OK;
  }
  HRESULT SetRecordingMode(uint32_t mode) override {
    std::lock_guard<std::mutex> g(lock_);
    mode_ = mode;
    clipInfo_ |= mode;
    return S_OK;
  }
  HRESULT SetMaxRecSize(uint64_t bytes) override {
    std::lock_guard<std::mutex> g(lock_);
    maxRecSize_ = bytes;
    return S_OK;
  }

  // IRecorderStatus
  HRESULT GetWriteError(int32_t* error) override {
    if (!error) return E_POINTER;
    *error = writeError_.load();
    return S_OK;
  }

  // IMediaFilter
  HRESULT Initialize(IMirel* pMirel) override {
    if (!pMirel) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    SwapMirel(mirel_, pMirel);
    return S_OK;
  }
  HRESULT ConnectTo(uint16_t, stream_type_t, IMediaFilter*, uint32_t*) override { return E_NOTIMPL; }
  HRESULT Disconnect(uint32_t) override { return E_NOTIMPL; }
  HRESULT SetSource(uint16_t ch, stream_type_t type, uint32_t, IMediaFilter*) override {
    if (!(type & (st_video | st_audio))) return E_MEDIA_SOURCE_TYPE;
    std::lock_guard<std::mutex> g(lock_);
    channel_ = ch;
    return S_OK;
  }
  HRESULT UnsetSource() override {
    std::lock_guard<std::mutex> g(lock_);
    FinishClip();
    return S_OK;
  }
  HRESULT RequestData(uint32_t, uint64_t) override { return E_NOTIMPL; }

  HRESULT OnMediaEvent(stream_type_t stype, media_data_type_t kind, media_data_t data) override {
    std::lock_guard<std::mutex> g(lock_);
    if (!store_) return E_MEDIA_NOT_INITIALIZED;
    const bool video = (stype & st_video) != 0;
    StreamDesc& d = video ? video_ : audio_;
    switch (kind) {
      case mdt_start:
        FinishClip();
        units_.Reset();
        hevc_ = H264AccessUnit();
        video_ = StreamDesc();
        audio_ = StreamDesc();
        layoutKnown_ = false;
        width_ = height_ = 0;
        return S_OK;
      case mdt_setup:
        if (stype != st_video && stype != st_audio) return S_OK;
        if (data.setup.action == sa_init_session) {
          if (!(video && data.setup._u.session.nNoAudioStream)) d.started = true;
        } else if (data.setup.action == sa_set_encoding) {
          if (d.encoding && d.encoding != data.setup._u.encoding.nEncoding) FinishClip(INT64_MAX, kInBackground);
          d.encoding = data.setup._u.encoding.nEncoding;
          // The source sends a recorder one session record, with the video: a stream's
          // encoding is what tells that it is there.
          d.started = true;
        } else if (data.setup.action == sa_set_config && data.setup._u.config.pData) {
          auto* p = static_cast<const uint8_t*>(data.setup._u.config.pData);
          const uint32_t n = data.setup._u.config.nDataLength;
          if (video) {
            std::vector<uint8_t> cfg(p, p + n);
            while (!cfg.empty() && cfg.back() == 0) cfg.pop_back();  // the source's zero padding
            if (cfg != d.config) {
              FinishClip(INT64_MAX, kInBackground);
              width_ = height_ = 0;
            }
            d.config = cfg;
          } else if (n >= sizeof(audio_config_block)) {
            audio_config_block c;
            std::memcpy(&c, p, sizeof c);
            if (c.sampleRate >= 1000 && c.sampleRate <= 192000) d.rate = static_cast<int>(c.sampleRate);
            if (c.channels >= 1 && c.channels <= 8) d.channels = static_cast<int>(c.channels);
          }
        }
        return S_OK;
      case mdt_write_payload:
        if (!data.write_payload.pData || !data.write_payload.nDataLength) return S_FALSE;
        if (video) OnVideo(data.write_payload);
        else if (stype & st_audio) OnAudio(data.write_payload);
        return S_OK;
      case mdt_flush:
      case mdt_stop:
        FinishClip();
        return S_OK;
      default:
        return E_INVALIDARG;
    }
  }

 private:
  // A clip stores exactly the camera's bytes: the source's padding stays out, and an H.264
  // picture is one packet however many slices it came in.
  void OnVideo(const decltype(media_data_t::write_payload)& wp) {
    const auto* p = static_cast<const uint8_t*>(wp.pData);
    const int64_t pts = static_cast<int64_t>(wp.nPTS);
    if (wp.flags & kPayloadAfterDrop) NoteDropped(DroppedPicturesOf(wp.pUserData), pts);
    if (video_.encoding == kEncodingH264) {
      std::vector<H264AccessUnit> done;
      units_.Add(p, wp.nDataLength, pts, (wp.flags & kPayloadEndsAccessUnit) != 0, &done);
      for (H264AccessUnit& u : done) AddVideo(u.pts, u.key, std::move(u.bytes));
      return;
    }
    if (video_.encoding == kEncodingH265) {
      // NAL units of one picture share a time; a new time completes the previous picture.
      if (!hevc_.bytes.empty() && pts != hevc_.pts) FlushHevc();
      if (hevc_.bytes.empty()) {
        hevc_.pts = pts;
        hevc_.key = false;
      }
      hevc_.bytes.insert(hevc_.bytes.end(), p, p + MediaLength(wp.pData, wp.nDataLength));
      hevc_.key = hevc_.key || wp.type == ft_idr;
      return;
    }
    AddVideo(pts, wp.type == ft_idr, std::vector<uint8_t>(p, p + MediaLength(wp.pData, wp.nDataLength)));
  }

  // Pictures the recorder fell too far behind to take went missing before the one at `pts`: said in
  // the trace, and counted against the clip they are missing from (the open one, else the next).
  void NoteDropped(uint32_t pictures, int64_t pts) {
    if (!pictures) return;
    droppedInClip_ += pictures;
    TRELO_TRACE(trace::kWarn,
                "channel %u: %u pictures did not reach the recorder in time; the clip has a gap before %lld ms",
                unsigned(channel_), pictures, static_cast<long long>(pts));
  }

  // The picture under way is complete: the stream stops or changes.
  void FlushAccessUnit() {
    std::vector<H264AccessUnit> done;
    units_.Flush(&done);
    for (H264AccessUnit& u : done) AddVideo(u.pts, u.key, std::move(u.bytes));
    FlushHevc();
  }

  void FlushHevc() {
    if (hevc_.bytes.empty()) return;
    AddVideo(hevc_.pts, hevc_.key, std::move(hevc_.bytes));
    hevc_ = H264AccessUnit();
  }

  void AddVideo(int64_t pts, bool key, std::vector<uint8_t> data) {
    if (lastVideoPts_ >= 0 && pts > lastVideoPts_) frameMs_ = std::min<int64_t>(pts - lastVideoPts_, 1000);
    lastVideoPts_ = pts;
    // The key frame that begins the next clip ends this one: sound that runs ahead of the
    // picture stays in this clip's file, but the clips' times follow on without overlap.
    if (oc_ && key && pts - clipStartMs_ >= fileDurationMs_) EndClip(pts, kInBackground);
    TakeCommitError();
    if (!oc_ && pending_.empty()) {
      if (!key) return;  // a clip starts with a key frame
      if (StopSizeReached()) return;
      if (writeError_ && !MayRetry()) return;  // the frames go until the disk takes data again
      clipStartMs_ = pts;
    }
    Queue(Packet{1, pts, key, std::move(data)});
  }

  // A camera that sends sound alone is recorded by it: its clips start and end on the sound.
  bool AudioOnly() const { return !video_.started && !video_.encoding; }

  void OnAudio(const decltype(media_data_t::write_payload)& wp) {
    const int64_t pts = static_cast<int64_t>(wp.nPTS);
    if (AudioOnly()) {
      if (oc_ && pts - clipStartMs_ >= fileDurationMs_) EndClip(pts, kInBackground);
      TakeCommitError();
      if (!oc_ && pending_.empty()) {
        if (StopSizeReached()) return;
        if (writeError_ && !MayRetry()) return;
        clipStartMs_ = pts;
      }
    } else if (!oc_ && pending_.empty()) {
      return;  // audio joins a clip its video started
    }
    const auto* p = static_cast<const uint8_t*>(wp.pData);
    std::vector<uint8_t> data(p, p + MediaLength(wp.pData, wp.nDataLength));  // without the source's padding
    if (audio_.encoding == kEncodingAac && data.size() > 7 && data[0] == 0xFF && (data[1] & 0xF0) == 0xF0)
      data.erase(data.begin(), data.begin() + 7);  // the archive keeps raw AAC frames
    Queue(Packet{2, pts, false, std::move(data)});
  }

  bool StopSizeReached() {
    if (!maxRecSize_) return false;
    uint64_t total = 0;
    int32_t sweeping = 0;
    store_->GetUsage(&total, &sweeping);
    return sweeping == 0 && total >= maxRecSize_;
  }

  // After a failed write: whether a new clip may be tried now.
  bool MayRetry() {
    const auto now = Clock::now();
    if (now - lastRetry_ < kRetryEvery) return false;
    lastRetry_ = now;
    struct statvfs fs;
    return storage_.empty() || ::statvfs(storage_.c_str(), &fs) != 0 ||
           uint64_t(fs.f_bavail) * fs.f_frsize >= kResumeFreeBytes;
  }

  // A write failed: said once in the trace and on the event hub; the recorder keeps
  // taking frames and tries a new clip every kRetryEvery.
  void EnterFault(int error) {
    lastRetry_ = Clock::now();
    if (writeError_.exchange(error) != 0) return;
    TRELO_TRACE(trace::kError,
                "channel %u: the recording could not be written to %s (%s); nothing of the channel is "
                "recorded until the folder is there and takes data again",
                unsigned(channel_), storage_.c_str(), std::strerror(error));
    store_->ReportRecordingFault(channel_, error);
  }
  void LeaveFault() {
    if (writeError_.exchange(0) == 0) return;
    TRELO_TRACE(trace::kWarn, "channel %u: recording again into %s", unsigned(channel_), storage_.c_str());
    store_->ReportRecordingFault(channel_, 0);
  }

  // The clip's file took no more data: what reached it stays for the archive to index.
  void FailClip(int error) {
    if (oc_) {
      if (oc_->pb) avio_closep(&oc_->pb);
      avformat_free_context(oc_);
      oc_ = nullptr;
      ClipSyncer::Instance().Forget(syncToken_);
      syncToken_ = 0;
      store_->KeepPartialClip(ticket_, clipInfo_);
    }
    EnterFault(error);
  }

  // Ends the cluster under way and hands the file what was muxed, once a kFlushEvery of the
  // clock or of the clip's time has passed.
  void FlushIfDue() {
    const auto now = Clock::now();
    if (!oc_ || (now - lastFlush_ < kFlushEvery && clipEndMs_ - flushedToMs_ < kFlushEveryMs)) return;
    lastFlush_ = now;
    flushedToMs_ = clipEndMs_;
    av_write_frame(oc_, nullptr);
    avio_flush(oc_->pb);
    if (oc_->pb->error < 0) return FailClip(-oc_->pb->error);
    if (const int e = ClipSyncer::Instance().LastError(syncToken_)) return FailClip(e);
    // Whole blocks up to here: playback may read the clip that far while it grows.
    store_->NoteWritten(ticket_, static_cast<uint64_t>(avio_tell(oc_->pb)), flushedToMs_ * 1000, clipInfo_);
  }

  void Queue(Packet pkt) {
    if (oc_) {
      Write(pkt);
      return;
    }
    pending_.push_back(std::move(pkt));
    bool audioReady = false;
    if (audio_.started && audio_.encoding)
      for (auto& q : pending_) audioReady = audioReady || q.stream == 2;
    // The first clip waits a moment for the audio stream's description; later ones know it.
    if (layoutKnown_ || audioReady || pending_.back().ptsMs - pending_.front().ptsMs >= kHeaderWaitMs) {
      if (OpenClip()) {
        layoutKnown_ = true;
        for (auto& q : pending_) Write(q);
      }
      pending_.clear();
    }
  }

  bool OpenClip() {
    const Packet& first = pending_.front();
    AVCodecID vid = video_.encoding == kEncodingH264    ? AV_CODEC_ID_H264
                    : video_.encoding == kEncodingH265  ? AV_CODEC_ID_HEVC
                    : video_.encoding == kEncodingMpeg4 ? AV_CODEC_ID_MPEG4
                    : video_.encoding == kEncodingMjpeg ? AV_CODEC_ID_MJPEG
                                                        : AV_CODEC_ID_NONE;
    AVCodecID aid = audio_.encoding == kEncodingUlaw   ? AV_CODEC_ID_PCM_MULAW
                    : audio_.encoding == kEncodingAlaw ? AV_CODEC_ID_PCM_ALAW
                    : audio_.encoding == kEncodingAac  ? AV_CODEC_ID_AAC
                                                       : AV_CODEC_ID_NONE;
    const bool audioOnly = AudioOnly();
    if (vid == AV_CODEC_ID_NONE && !(audioOnly && aid != AV_CODEC_ID_NONE)) {
      ReportUnrecordable(audioOnly ? audio_.encoding : video_.encoding);
      return false;
    }
    // The parameter sets the camera sends with its key frame describe the stream; the session
    // description's may be stale or wrong.
    std::vector<uint8_t> config = vid == AV_CODEC_ID_H264 ? H264ParameterSets(first.data.data(), first.data.size())
                                                         : std::vector<uint8_t>();
    if (config.empty()) config = video_.config;
    if (!audioOnly && width_ <= 0 && !ProbeVideoSize(vid, config, first.data, &width_, &height_)) return false;
    char path[4096];
    if (const HRESULT hr = store_->BeginClip(channel_, clipStartMs_ * 1000, path, sizeof path, &ticket_); FAILED(hr)) {
      EnterFault(hr == E_ARCHIVE_FOLDER_GONE ? ENOENT : hr == E_ARCHIVE_DISK_FULL ? ENOSPC : EIO);
      return false;
    }
    clipPath_ = path;
    if (avformat_alloc_output_context2(&oc_, nullptr, "matroska", path) < 0 || !oc_) return AbandonClip();
    videoIndex_ = -1;
    if (!audioOnly) {
      AVStream* vs = avformat_new_stream(oc_, nullptr);
      vs->time_base = AVRational{1, 1000};
      vs->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
      vs->codecpar->codec_id = vid;
      vs->codecpar->width = width_;
      vs->codecpar->height = height_;
      if (!config.empty()) SetExtradata(vs->codecpar, config);
      videoIndex_ = vs->index;
    }
    audioIndex_ = -1;
    if (audio_.started && aid != AV_CODEC_ID_NONE) {
      AVStream* as = avformat_new_stream(oc_, nullptr);
      as->time_base = AVRational{1, 1000};
      as->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
      as->codecpar->codec_id = aid;
      as->codecpar->sample_rate = audio_.rate;
      av_channel_layout_default(&as->codecpar->ch_layout, audio_.channels);
      if (aid == AV_CODEC_ID_AAC) {
        SetExtradata(as->codecpar, AacAudioSpecificConfig(audio_.rate, audio_.channels));
      } else {
        as->codecpar->bits_per_coded_sample = 8;
        as->codecpar->block_align = audio_.channels;
      }
      audioIndex_ = as->index;
    }
    av_dict_set(&oc_->metadata, kClipStartTag, std::to_string(clipStartMs_ * 1000).c_str(), 0);
    av_dict_set(&oc_->metadata, kClipChannelTag, std::to_string(channel_).c_str(), 0);
    av_dict_set(&oc_->metadata, kClipInfoTag, std::to_string(mode_).c_str(), 0);
    if (const int r = avio_open(&oc_->pb, path, AVIO_FLAG_WRITE); r < 0) return AbandonClip(-r);
    // No checksum over each cluster: nothing that reads a clip checks one, and computing it
    // was the largest part of what muxing cost.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "write_crc32", "0", 0);
    const int header = avformat_write_header(oc_, &options);
    av_dict_free(&options);
    // The head goes into the file at once: a clip cut short is readable from its start.
    if (header < 0 || (avio_flush(oc_->pb), oc_->pb->error < 0))
      return AbandonClip(oc_->pb->error < 0 ? -oc_->pb->error : 0);
    syncToken_ = ClipSyncer::Instance().Watch(clipPath_);
    lastFlush_ = Clock::now();
    flushedToMs_ = clipStartMs_;
    LeaveFault();
    lastWritten_[0] = lastWritten_[1] = -1;
    decodeTimes_.Reset();
    clipEndMs_ = clipStartMs_;
    clipInfo_ = mode_;
    return true;
  }

  // How long a sound packet lasts: a clip of sound alone ends with its last one.
  int64_t AudioPacketMs(const Packet& q) const {
    if (audio_.rate <= 0 || audio_.channels <= 0) return 0;
    if (audio_.encoding == kEncodingAac) return 1024 * 1000 / audio_.rate;
    return static_cast<int64_t>(q.data.size()) * 1000 / (int64_t(audio_.rate) * audio_.channels);
  }

  // Said once per encoding: the camera's streams reach the recorder but none can be stored.
  void ReportUnrecordable(uint32_t encoding) {
    if (encoding == unrecordableSaid_) return;
    unrecordableSaid_ = encoding;
    const char code[5] = {char(encoding & 0xFF), char(encoding >> 8 & 0xFF), char(encoding >> 16 & 0xFF),
                          char(encoding >> 24 & 0xFF), 0};
    TRELO_TRACE(trace::kWarn, "channel %u: the stream (encoding \"%s\") cannot be stored; nothing is recorded",
                 unsigned(channel_), code);
  }

  static void SetExtradata(AVCodecParameters* par, const std::vector<uint8_t>& bytes) {
    par->extradata = static_cast<uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(par->extradata, bytes.data(), bytes.size());
    par->extradata_size = static_cast<int>(bytes.size());
  }

  // A clip that could not begin; `error` (errno) when its file took no data.
  bool AbandonClip(int error = 0) {
    if (oc_) {
      if (oc_->pb) avio_closep(&oc_->pb);
      avformat_free_context(oc_);
      oc_ = nullptr;
    }
    store_->AbortClip(ticket_);
    if (error) EnterFault(error);
    return false;
  }

  void Write(const Packet& q) {
    const int index = q.stream == 1 ? videoIndex_ : audioIndex_;
    if (index < 0 || !oc_) return;
    const int64_t ts = q.ptsMs - clipStartMs_;
    int64_t dts = ts;
    if (ts < 0) return;
    if (q.stream == 1) {
      if (!decodeTimes_.Next(ts, &dts)) return;
    } else if (ts <= lastWritten_[1]) {
      return;  // sound's times only increase
    }
    AVPacket* pkt = av_packet_alloc();
    if (av_new_packet(pkt, static_cast<int>(q.data.size())) == 0) {
      std::memcpy(pkt->data, q.data.data(), q.data.size());
      pkt->stream_index = index;
      pkt->pts = ts;
      pkt->dts = dts;
      pkt->flags = q.key ? AV_PKT_FLAG_KEY : 0;
      if (av_write_frame(oc_, pkt) == 0) {
        lastWritten_[q.stream - 1] = std::max(lastWritten_[q.stream - 1], ts);
        clipEndMs_ = std::max(clipEndMs_, q.ptsMs + (q.stream == 1 ? frameMs_ : AudioPacketMs(q)));
      }
    }
    av_packet_free(&pkt);
    // A packet the muxer refused is skipped; a file that refused data ends the clip.
    if (oc_->pb->error < 0) return FailClip(-oc_->pb->error);
    FlushIfDue();
  }

  // A clip that ends while the stream goes on is indexed in the background; one that ends
  // with the recording is indexed before this returns, after every clip before it.
  static constexpr bool kInBackground = true;
  void FinishClip(int64_t nextClipStartMs = INT64_MAX, bool inBackground = false) {
    FlushAccessUnit();
    EndClip(nextClipStartMs, inBackground);
    if (inBackground) return;
    // The recording ends here (or begins anew): its clips are all in the index first.
    ClipCommitter::WaitIdle(*commits_);
    TakeCommitError();
  }

  // Ends the clip; nextClipStartMs: where the clip that follows begins.
  void EndClip(int64_t nextClipStartMs, bool inBackground) {
    if (!oc_ && !pending_.empty() && (pending_.back().ptsMs > pending_.front().ptsMs)) {
      if (OpenClip()) {
        for (auto& q : pending_) Write(q);
      }
    }
    pending_.clear();
    if (!oc_) return;
    av_write_trailer(oc_);
    avio_flush(oc_->pb);
    const int error = oc_->pb->error < 0 ? -oc_->pb->error : 0;
    if (error) return FailClip(error);
    avio_closep(&oc_->pb);
    avformat_free_context(oc_);
    oc_ = nullptr;
    ClipSyncer::Instance().Forget(syncToken_);
    syncToken_ = 0;
    if (lastWritten_[videoIndex_ < 0 ? 1 : 0] < 0) {
      store_->AbortClip(ticket_);
      return;
    }
    const int64_t endUs = std::min(clipEndMs_, nextClipStartMs) * 1000;
    if (droppedInClip_ && SUCCEEDED(store_->NoteDroppedPictures(ticket_, droppedInClip_))) droppedInClip_ = 0;
    if (inBackground) {
      ClipCommitter::Instance().Queue(store_, ticket_, endUs, clipInfo_, commits_);
      return;
    }
    ClipCommitter::WaitIdle(*commits_);
    TakeCommitError();
    if (store_->CommitClip(ticket_, endUs, clipInfo_) == E_ARCHIVE_DISK_FULL) EnterFault(ENOSPC);
  }

  // A clip indexed in the background found no room: the recorder's disk fault, as if it had
  // been its own write.
  void TakeCommitError() {
    int error = 0;
    {
      std::lock_guard<std::mutex> a(commits_->lock);
      std::swap(error, commits_->error);
    }
    if (error) EnterFault(error);
  }

  std::mutex lock_;
  IMirel* mirel_ = nullptr;
  IArchiveStore* store_ = nullptr;
  std::string storage_;               // the archive's folder, for its free room
  std::atomic<int32_t> writeError_{0};  // errno of the failed write while the disk takes nothing
  Clock::time_point lastRetry_{}, lastFlush_{};
  int64_t flushedToMs_ = 0;  // the clip's time that the last flush handed to the file
  std::shared_ptr<ClipCommitter::Account> commits_ = std::make_shared<ClipCommitter::Account>();
  uint64_t syncToken_ = 0;
  uint16_t channel_ = 0;
  uint32_t mode_ = 0;
  uint32_t clipInfo_ = 0;
  uint64_t maxRecSize_ = 0;
  int64_t fileDurationMs_ = 60000;
  StreamDesc video_, audio_;
  bool layoutKnown_ = false;
  H264AccessUnits units_;
  uint32_t droppedInClip_ = 0;  // pictures missing from the open (or next) clip
  H264AccessUnit hevc_;  // an H.265 picture under way: its NAL units share one time
  int64_t lastVideoPts_ = -1;
  int64_t frameMs_ = 40;
  std::deque<Packet> pending_;
  AVFormatContext* oc_ = nullptr;
  int videoIndex_ = 0;
  int audioIndex_ = -1;
  uint32_t unrecordableSaid_ = 0;
  int width_ = 0, height_ = 0;
  uint64_t ticket_ = 0;
  std::string clipPath_;
  int64_t clipStartMs_ = 0;
  int64_t clipEndMs_ = 0;
  int64_t lastWritten_[2] = {-1, -1};
  DecodeTimes decodeTimes_;
};

}  // namespace

HRESULT CreateRecorder(IUnknown* outer, REFIID riid, void** ppv) { return CreateMediaObject<CRecorder>(outer, riid, ppv); }
