/*
 * Reads recorded media files through FFmpeg as packets with millisecond times, and copies the
 * readable part of a broken clip into a finished file. Open and OpenGrowing both end in
 * TakeStreams, which picks the streams and sets up the Annex B filter when the container stores
 * length-prefixed NAL units; Next then passes video through that filter. A growing clip is read
 * through Follow, which must outlive the FFmpeg contexts using it, so Close tears things down in a
 * fixed order. SendStreamSetup announces a stream to an element before its packets.
 */
#include "Com/Media/avmedia/media_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

#include "Com/Media/avmedia/media_common.h"

// FFmpeg gets this object as the opaque pointer of its I/O context and calls Read and Seek on it.
// The position lives here and not in the descriptor, since pread takes an offset.
struct MediaFileReader::Follow {
  int fd = -1;
  int64_t pos = 0;
  GrowingFile growing;

  ~Follow() {
    if (fd >= 0) ::close(fd);
  }

  // Gives bytes below the written mark at once, otherwise polls. With the mark at 100000 and pos
  // at 90000, a request for 65536 gets 10000; the next call waits until the mark moves, the clip
  // is finished, `stopped` answers true or the wait reaches stillMs. The wait count is local, so
  // each call starts it afresh.
  static int Read(void* opaque, uint8_t* buf, int size) {
    auto* f = static_cast<Follow*>(opaque);
    int waitedMs = 0;
    for (;;) {
      // Asked again on every pass, so a recorder that finishes during the wait lifts the limit and
      // the tail is read to the file's end.
      uint64_t limit = UINT64_MAX;
      const bool growing = f->growing.written && f->growing.written(&limit);
      if (!growing) limit = UINT64_MAX;
      if (static_cast<uint64_t>(f->pos) < limit) {
        const uint64_t want = std::min<uint64_t>(static_cast<uint64_t>(size), limit - static_cast<uint64_t>(f->pos));
        const ssize_t n = ::pread(f->fd, buf, static_cast<size_t>(want), f->pos);
        if (n < 0) return errno == EINTR ? 0 : AVERROR(errno);
        if (n > 0) {
          f->pos += n;
          return static_cast<int>(n);
        }
        if (!growing) return AVERROR_EOF;
      }
      if ((f->growing.stopped && f->growing.stopped()) || waitedMs >= f->growing.stillMs) return AVERROR_EOF;
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
      waitedMs += kPollMs;
    }
  }

  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* f = static_cast<Follow*>(opaque);
    struct stat st;
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE:
        return -1;  // it grows: no size yet
      case SEEK_SET:
        // Not checked against the written mark: from a position past it, Read waits for the
        // recorder.
        f->pos = offset;
        break;
      case SEEK_CUR:
        f->pos += offset;
        break;
      case SEEK_END:
        if (::fstat(f->fd, &st) != 0) return AVERROR(errno);
        f->pos = st.st_size + offset;
        break;
      default:
        return AVERROR(EINVAL);
    }
    return f->pos;
  }

  static constexpr int kPollMs = 50;
};

MediaFileReader::MediaFileReader() = default;
MediaFileReader::~MediaFileReader() { Close(); }

void MediaFileReader::Close() {
  if (annexb_) av_bsf_free(&annexb_);
  if (fmt_) avformat_close_input(&fmt_);
  // With AVFMT_FLAG_CUSTOM_IO, avformat_close_input leaves the I/O context alone, so it is freed
  // here, after its user and before follow_. The buffer is taken from the context because FFmpeg
  // may have replaced the one first allocated.
  if (io_) {
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
  follow_.reset();
  if (pkt_) av_packet_free(&pkt_);
  video = MediaStreamInfo();
  audio = MediaStreamInfo();
}

bool MediaFileReader::OpenGrowing(const std::string& path, GrowingFile growing) {
  Close();
  follow_ = std::make_unique<Follow>();
  follow_->growing = std::move(growing);
  follow_->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  constexpr int kBuffer = 64 << 10;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
  if (follow_->fd < 0 || !buffer) {
    av_free(buffer);
    Close();
    return false;
  }
  io_ = avio_alloc_context(buffer, kBuffer, 0, follow_.get(), &Follow::Read, nullptr, &Follow::Seek);
  fmt_ = io_ ? avformat_alloc_context() : nullptr;
  if (!fmt_) {
    // The buffer belongs to the I/O context only once that exists; from then on Close frees it
    // through io_.
    if (!io_) av_free(buffer);
    Close();
    return false;
  }
  fmt_->pb = io_;
  fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
  // On failure avformat_open_input frees the context (not the reads it was given).
  if (avformat_open_input(&fmt_, nullptr, av_find_input_format("matroska"), nullptr) < 0) {
    Close();
    return false;
  }
  return TakeStreams();
}

// Walks the record's two lists: the SPS count is the low five bits of byte 5, the PPS count a
// whole byte after the last SPS, and a 16-bit length precedes each set. One SPS of 4 bytes and one
// PPS of 2 give 8 + 6 = 14 bytes. A length that runs past the end drops everything, so half a
// configuration is never returned.
std::vector<uint8_t> AvccToAnnexB(const uint8_t* p, size_t n) {
  std::vector<uint8_t> out;
  if (n < 7 || p[0] != 1) return out;
  size_t pos = 5;
  for (int pass = 0; pass < 2; ++pass) {
    if (pos >= n) return {};
    int count = pass == 0 ? (p[pos] & 0x1F) : p[pos];
    ++pos;
    for (int i = 0; i < count; ++i) {
      if (pos + 2 > n) return {};
      size_t len = (size_t(p[pos]) << 8) | p[pos + 1];
      pos += 2;
      if (pos + len > n) return {};
      static const uint8_t sc[4] = {0, 0, 0, 1};
      out.insert(out.end(), sc, sc + 4);
      out.insert(out.end(), p + pos, p + pos + len);
      pos += len;
    }
  }
  return out;
}

// Each unit runs from the end of its start code to the next one, and 3-byte codes are widened to
// 4: 00 00 01 09 10 00 00 00 01 65 gives 00 00 00 01 09 10 and 00 00 00 01 65. Bytes before the
// first start code are dropped, as are empty units.
std::vector<std::vector<uint8_t>> SplitAnnexB(const uint8_t* d, size_t n) {
  std::vector<std::vector<uint8_t>> nals;
  auto findStart = [&](size_t from, size_t* scLen) -> size_t {
    for (size_t i = from; i + 3 <= n; ++i) {
      if (d[i] == 0 && d[i + 1] == 0) {
        if (d[i + 2] == 1) { *scLen = 3; return i; }
        if (i + 4 <= n && d[i + 2] == 0 && d[i + 3] == 1) { *scLen = 4; return i; }
      }
    }
    return n;
  };
  size_t sc = 0;
  size_t start = findStart(0, &sc);
  while (start < n) {
    size_t body = start + sc;
    size_t nextSc = 0;
    size_t next = findStart(body, &nextSc);
    if (next > body) {
      std::vector<uint8_t> nal = {0, 0, 0, 1};
      nal.insert(nal.end(), d + body, d + next);
      nals.push_back(std::move(nal));
    }
    start = next;
    sc = nextSc;
  }
  return nals;
}

namespace {

// A tag that is present but not a number reads as 0, not as `absent`.
int64_t TagOf(AVFormatContext* f, const char* name, int64_t absent) {
  AVDictionaryEntry* tag = av_dict_get(f->metadata, name, nullptr, 0);
  return tag ? std::strtoll(tag->value, nullptr, 10) : absent;
}

}  // namespace

// Failures before the output is open leave through `done`, later ones through `written`, which
// also closes it. Nothing here deletes `to`, so a false answer can leave a partial file there. The
// tags in `out` are filled as soon as the input opens, even if the copy then fails.
bool SalvageClipFile(const std::string& from, const std::string& to, SalvagedClip* out) {
  *out = SalvagedClip();
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, from.c_str(), nullptr, nullptr) < 0) return false;
  AVFormatContext* oc = nullptr;
  AVPacket* pkt = av_packet_alloc();
  std::vector<int> map;
  bool keyPicture = false, ok = false, hasVideo = false, sound = false;
  int64_t lastVideo = -1, videoStep = 0;
  out->startUs = TagOf(in, kClipStartTag, 0);
  out->channel = static_cast<int32_t>(TagOf(in, kClipChannelTag, -1));
  out->info = TagOf(in, kClipInfoTag, -1);
  if (avformat_find_stream_info(in, nullptr) < 0 || !pkt ||
      avformat_alloc_output_context2(&oc, nullptr, "matroska", to.c_str()) < 0 || !oc)
    goto done;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    const AVCodecParameters* par = in->streams[i]->codecpar;
    // One entry for each input stream, -1 for those not copied, so the indexes stay aligned when a
    // subtitle stream, say, is skipped.
    map.push_back(-1);
    if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    hasVideo = hasVideo || par->codec_type == AVMEDIA_TYPE_VIDEO;
    AVStream* st = avformat_new_stream(oc, nullptr);
    if (!st || avcodec_parameters_copy(st->codecpar, par) < 0) goto done;
    st->codecpar->codec_tag = 0;
    st->time_base = in->streams[i]->time_base;
    map.back() = st->index;
  }
  // Carries the recorder's tags over, which IsRecorderClip looks for.
  av_dict_copy(&oc->metadata, in->metadata, 0);
  if (const int r = avio_open(&oc->pb, to.c_str(), AVIO_FLAG_WRITE); r < 0) {
    out->writeError = -r;
    goto done;
  }
  if (avformat_write_header(oc, nullptr) < 0) goto written;
  // Every whole packet up to where the file was cut; a torn one ends the reading.
  while (av_read_frame(in, pkt) >= 0) {
    const int target = pkt->stream_index < int(map.size()) ? map[pkt->stream_index] : -1;
    if (target < 0) {
      av_packet_unref(pkt);
      continue;
    }
    const AVStream* ist = in->streams[pkt->stream_index];
    const bool video = ist->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (ts != AV_NOPTS_VALUE) {
      const int64_t ms = av_rescale_q(ts, ist->time_base, AVRational{1, 1000});
      int64_t end = ms + std::max<int64_t>(0, av_rescale_q(pkt->duration, ist->time_base, AVRational{1, 1000}));
      if (video) {
        // The last picture is taken to last as long as the step before it: pictures at 0, 40 and
        // 80 ms without durations end at 120. The cap of one second keeps a gap in the recording
        // from stretching the end, and a picture shown before an earlier one leaves the step
        // alone.
        if (lastVideo >= 0 && ms > lastVideo) videoStep = std::min<int64_t>(ms - lastVideo, 1000);
        lastVideo = std::max(lastVideo, ms);
        end = std::max(end, ms + videoStep);
      }
      out->endMs = std::max(out->endMs, end);
    }
    keyPicture = keyPicture || (video && (pkt->flags & AV_PKT_FLAG_KEY));
    sound = sound || !video;
    av_packet_rescale_ts(pkt, ist->time_base, oc->streams[target]->time_base);
    pkt->stream_index = target;
    pkt->pos = -1;
    // A packet that only the muxer refuses is skipped; an output error, such as a full disk, ends
    // the copy.
    if (av_write_frame(oc, pkt) < 0 && oc->pb->error < 0) break;
    av_packet_unref(pkt);
  }
  av_packet_unref(pkt);
  if (oc->pb->error >= 0) av_write_trailer(oc);
written:
  if (oc->pb->error < 0) out->writeError = -oc->pb->error;
  avio_flush(oc->pb);
  // Checked again because the flush may be what first sends the last buffered bytes to the disk.
  if (oc->pb->error < 0) out->writeError = -oc->pb->error;
  avio_closep(&oc->pb);
  // A clip of a camera that sends sound alone holds no picture: its sound is what is kept.
  ok = (keyPicture || (!hasVideo && sound)) && !out->writeError;
done:
  if (oc) avformat_free_context(oc);
  av_packet_free(&pkt);
  avformat_close_input(&in);
  return ok;
}

bool IsRecorderClip(const std::string& path) {
  AVFormatContext* in = nullptr;
  // Matroska only: anything else is not a clip of ours, whatever its name.
  if (avformat_open_input(&in, path.c_str(), av_find_input_format("matroska"), nullptr) < 0) return false;
  // Channel 0 is valid, hence -1 for a missing tag; a start of 0 counts as missing.
  const bool ours = TagOf(in, kClipStartTag, 0) > 0 && TagOf(in, kClipChannelTag, -1) >= 0;
  avformat_close_input(&in);
  return ours;
}

bool MediaFileReader::Open(const std::string& path) {
  Close();
  if (avformat_open_input(&fmt_, path.c_str(), nullptr, nullptr) < 0) return false;
  return TakeStreams();
}

// Takes the first stream of each kind whose codec has an encoding code; one with another codec is
// passed over, so a later stream can still be chosen. One kind is enough to succeed, and a failure
// closes the reader.
bool MediaFileReader::TakeStreams() {
  if (avformat_find_stream_info(fmt_, nullptr) < 0) {
    Close();
    return false;
  }
  pkt_ = av_packet_alloc();
  for (unsigned i = 0; i < fmt_->nb_streams; ++i) {
    AVStream* st = fmt_->streams[i];
    AVCodecParameters* par = st->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && !video.present) {
      uint32_t enc = par->codec_id == AV_CODEC_ID_H264    ? kEncodingH264
                     : par->codec_id == AV_CODEC_ID_HEVC  ? kEncodingH265
                     : par->codec_id == AV_CODEC_ID_MPEG4 ? kEncodingMpeg4
                     : par->codec_id == AV_CODEC_ID_MJPEG ? kEncodingMjpeg
                                                          : 0;
      if (!enc) continue;
      video.present = true;
      video.index = static_cast<int>(i);
      video.encoding = enc;
      if (par->extradata && par->extradata_size > 0) {
        // A first byte of 1 is the version of an avcC or hvcC record; start-coded data begins with
        // 0 and is kept as it is below.
        if ((enc == kEncodingH264 || enc == kEncodingH265) && par->extradata[0] == 1) {
          if (enc == kEncodingH264) video.config = AvccToAnnexB(par->extradata, par->extradata_size);
          const AVBitStreamFilter* f =
              av_bsf_get_by_name(enc == kEncodingH264 ? "h264_mp4toannexb" : "hevc_mp4toannexb");
          if (f && av_bsf_alloc(f, &annexb_) == 0) {
            avcodec_parameters_copy(annexb_->par_in, par);
            annexb_->time_base_in = st->time_base;
            if (av_bsf_init(annexb_) < 0) av_bsf_free(&annexb_);
          }
          // H.265's parameter sets as the filter writes them in front of the first picture.
          if (enc == kEncodingH265 && annexb_ && annexb_->par_out->extradata)
            video.config.assign(annexb_->par_out->extradata,
                                annexb_->par_out->extradata + annexb_->par_out->extradata_size);
        } else {
          video.config.assign(par->extradata, par->extradata + par->extradata_size);
        }
      }
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && !audio.present) {
      uint32_t enc = par->codec_id == AV_CODEC_ID_PCM_MULAW ? kEncodingUlaw
                     : par->codec_id == AV_CODEC_ID_PCM_ALAW ? kEncodingAlaw
                     : par->codec_id == AV_CODEC_ID_AAC      ? kEncodingAac
                                                             : 0;
      if (!enc) continue;
      audio.present = true;
      audio.index = static_cast<int>(i);
      audio.encoding = enc;
      audio.sampleRate = par->sample_rate;
      audio.channels = par->ch_layout.nb_channels;
    }
  }
  if (!video.present && !audio.present) {
    Close();
    return false;
  }
  startTag_ = TagOf(fmt_, kClipStartTag, 0);
  return true;
}

int64_t MediaFileReader::DurationMs() const {
  // FFmpeg counts the duration in microseconds; an unknown one is negative and gives 0.
  return fmt_ && fmt_->duration > 0 ? fmt_->duration / 1000 : 0;
}

bool MediaFileReader::SeekMs(int64_t ms) {
  if (!fmt_) return false;
  int idx = video.present ? video.index : audio.index;
  AVStream* st = fmt_->streams[idx];
  int64_t ts = av_rescale_q(ms, AVRational{1, 1000}, st->time_base);
  if (av_seek_frame(fmt_, idx, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
  // Drops what the filter still holds from before the jump, which Next would otherwise return
  // first.
  if (annexb_) av_bsf_flush(annexb_);
  return true;
}

// Asks the filter for a finished packet before reading more of the file. Video sent to the filter
// comes out at the top of a later pass; audio, and video without a filter, leaves the loop
// directly. A packet with neither a presentation nor a decode time gets 0.
bool MediaFileReader::Next(MediaPacket* out) {
  if (!fmt_) return false;
  for (;;) {
    if (annexb_) {
      int r = av_bsf_receive_packet(annexb_, pkt_);
      if (r == 0) break;  // a converted video packet
    }
    av_packet_unref(pkt_);
    if (av_read_frame(fmt_, pkt_) < 0) return false;
    if (pkt_->stream_index == video.index && annexb_) {
      // On success the filter takes over the packet's contents; a refused packet is still held
      // here and is dropped.
      if (av_bsf_send_packet(annexb_, pkt_) < 0) av_packet_unref(pkt_);
      continue;
    }
    if (pkt_->stream_index == video.index || pkt_->stream_index == audio.index) break;
  }
  AVStream* st = fmt_->streams[pkt_->stream_index];
  int64_t ts = pkt_->pts != AV_NOPTS_VALUE ? pkt_->pts : pkt_->dts;
  if (ts == AV_NOPTS_VALUE) ts = 0;
  out->stream = pkt_->stream_index == video.index ? 1 : 2;
  out->ptsMs = av_rescale_q(ts, st->time_base, AVRational{1, 1000});
  out->key = (pkt_->flags & AV_PKT_FLAG_KEY) != 0;
  out->data.assign(pkt_->data, pkt_->data + pkt_->size);
  av_packet_unref(pkt_);
  return true;
}

void SendStreamSetup(IMediaFilter* f, int streamType, const MediaStreamInfo& info, uint64_t ptsMs, IMirel* mirel,
                     bool withSession) {
  const auto st = static_cast<stream_type_t>(streamType);
  if (withSession) f->OnMediaEvent(st, mdt_setup, MakeSession(0, 0, ptsMs));
  f->OnMediaEvent(st, mdt_setup, MakeEncoding(info.encoding));
  if (st == st_audio) {
    const bool aac = info.encoding == kEncodingAac;
    audio_config_block cfg{1, uint32_t(info.sampleRate), uint32_t(info.channels), aac ? 0u : 8u, aac ? 1024u : 2048u,
                           aac ? 1024u : 2048u};
    // This function's hold on the block ends with the branch, so an element that needs the
    // configuration after OnMediaEvent returns must keep its own copy or reference.
    MirelBlock b(mirel, &cfg, sizeof cfg);
    f->OnMediaEvent(st, mdt_setup, MakeConfig(b.data(), b.size()));
  } else if (info.encoding != kEncodingMjpeg) {
    // Parameter sets followed by 16 zero bytes, as the RTSP source sends them.
    std::vector<uint8_t> cfg = info.config;
    // An empty configuration still sends a block, made of the 16 zeros alone.
    cfg.resize(cfg.size() + 16, 0);
    MirelBlock b(mirel, cfg.data(), static_cast<uint32_t>(cfg.size()));
    f->OnMediaEvent(st, mdt_setup, MakeConfig(b.data(), b.size()));
  }
}
