// rtspdump URL [--tcp] [--seconds N] [--frames N] [--out DIR] [--verbose]
// Plays an RTSP URL with the library and writes each sub-session's frames to a file that common
// tools read: H.264/H.265 Annex B, concatenated JPEG pictures, ADTS AAC, raw mu-law/A-law, MPEG-4 ES.
// An H.264 or H.265 file begins at the stream's first key frame, with the parameter sets before it
// (those the camera sent in-band, else the session description's), so it decodes from its start.
// Frames of any size the library assembles are written whole; one that cannot be held is left out
// and counted as truncated, never written cut.
// --seconds bounds the whole run, from the first request; --frames N ends it as soon as every
// sub-session has N frames, so that a caller asks for what it needs rather than for a time that a
// busy machine spends partly on connecting.
// Prints one line per sub-session: codec, frame count, first and last presentation time, RTCP flag,
// the presentation times that went back (and a line with the largest step back when any did).
// Exit status: 0 played, 1 failed (the reason on stderr), 2 bad usage.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtsp/include/rtsp/Rtsp.hh"

using namespace rtsp;

namespace {

struct Options {
  std::string url;
  bool tcp = false;
  double seconds = 10;
  uint64_t frames = 0;  // 0: play for the seconds
  std::string outDir = ".";
  int verbose = 0;
};

std::string safeName(const std::string& s) {
  std::string o;
  for (char c : s) o += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
  return o;
}

// ADTS header for one AAC access unit, from the AudioSpecificConfig of the description.
struct AdtsInfo {
  bool ok = false;
  unsigned profile = 1, freqIndex = 4, channels = 1;
};
AdtsInfo adtsFromConfig(const std::vector<uint8_t>& c) {
  AdtsInfo a;
  if (c.size() < 2) return a;
  unsigned objectType = c[0] >> 3;
  unsigned freqIndex = ((c[0] & 7) << 1) | (c[1] >> 7);
  unsigned channels = (c[1] >> 3) & 15;
  if (objectType < 1 || objectType > 4 || freqIndex > 12) return a;
  a.ok = true;
  a.profile = objectType - 1;
  a.freqIndex = freqIndex;
  a.channels = channels;
  return a;
}

// What a NAL unit is to a dump that must begin where a decoder can.
struct NalKind {
  bool parameterSet = false;
  bool key = false;  // H.264 IDR, H.265 IRAP picture
  unsigned type = 0;
};
NalKind nalKind(bool hevc, const uint8_t* d, size_t n) {
  NalKind k;
  if (n < 1) return k;
  if (hevc) {
    k.type = (d[0] >> 1) & 0x3F;
    k.parameterSet = k.type >= 32 && k.type <= 34;  // VPS, SPS, PPS
    k.key = k.type >= 16 && k.type <= 23;
  } else {
    k.type = d[0] & 0x1F;
    k.parameterSet = k.type == 7 || k.type == 8;
    k.key = k.type == 5;
  }
  return k;
}

void endWhenEachHasItsFrames();

class DumpSink : public MediaSink {
public:
  DumpSink(UsageEnvironment& env, MediaSubsession& sub, FILE* out)
      : MediaSink(env), sub_(sub), out_(out), buffer_(2 * 1024 * 1024) {
    codec_ = sub.codecName();
    if (codec_ == "H264") {
      for (auto& r : parseSPropParameterSets(sub.fmtp_spropparametersets())) keepParameterSet(r.bytes, false);
    } else if (codec_ == "H265") {
      for (const char* k : {"sprop-vps", "sprop-sps", "sprop-pps"})
        for (auto& r : parseSPropParameterSets(sub.attrVal_str(k))) keepParameterSet(r.bytes, false);
    } else if (codec_ == "MP4V-ES") {
      auto cfg = parseGeneralConfigStr(sub.fmtp_config());
      if (!cfg.empty()) fwrite(cfg.data(), 1, cfg.size(), out_);
    } else if (codec_ == "MPEG4-GENERIC") {
      adts_ = adtsFromConfig(parseGeneralConfigStr(sub.fmtp_config()));
    }
  }
  ~DumpSink() override {
    if (out_) fclose(out_);
  }

  uint64_t frames = 0, truncated = 0, backwards = 0;
  int64_t firstUs = 0, lastUs = 0;
  // The largest step back and the frame (counted from 0) that took it: what a failure is read by.
  int64_t worstBackUs = 0;
  uint64_t worstBackFrame = 0;
  bool closed = false, bye = false;

protected:
  bool continuePlaying() override {
    if (!fSource) return false;
    fSource->setBufferGrowth(&DumpSink::grow, this);
    return fSource->getNextFrame(buffer_.data(), unsigned(buffer_.size()), &DumpSink::afterGettingFrame, this,
                                 &MediaSink::onSourceClosure, this);
  }

private:
  // A frame larger than the buffer: the buffer grows to hold it (the library assembles at most
  // kMaxFrameSize bytes).
  static unsigned char* grow(void* self, unsigned needed, unsigned* newSize) {
    auto* s = static_cast<DumpSink*>(self);
    if (needed > kMaxFrameSize) return nullptr;
    s->buffer_.resize(std::max<size_t>(needed, std::min<size_t>(kMaxFrameSize, s->buffer_.size() * 2)));
    *newSize = unsigned(s->buffer_.size());
    return s->buffer_.data();
  }
  // Before the first key frame: the parameter sets to write before it. The camera's own (inBand)
  // replace the description's of the same kind.
  void keepParameterSet(const std::vector<uint8_t>& nal, bool inBand) {
    const NalKind k = nalKind(codec_ == "H265", nal.data(), nal.size());
    if (!k.parameterSet) return;
    auto& sets = parameterSets_[k.type];
    if (inBand && !sets.inBand) sets = {{}, true};
    if (std::find(sets.nals.begin(), sets.nals.end(), nal) == sets.nals.end()) sets.nals.push_back(nal);
  }
  static void afterGettingFrame(void* self, unsigned size, unsigned truncatedBytes, timeval pts, unsigned) {
    auto* s = static_cast<DumpSink*>(self);
    s->onFrame(size, truncatedBytes, pts);
    endWhenEachHasItsFrames();
    s->continuePlaying();
  }
  void writeNal(const uint8_t* d, size_t n) {
    static const uint8_t sc[4] = {0, 0, 0, 1};
    fwrite(sc, 1, 4, out_);
    fwrite(d, 1, n, out_);
  }
  void onFrame(unsigned size, unsigned truncatedBytes, timeval pts) {
    int64_t us = int64_t(pts.tv_sec) * 1000000 + pts.tv_usec;
    if (frames == 0) firstUs = us;
    else if (us < lastUs) {
      ++backwards;
      if (lastUs - us > worstBackUs) {
        worstBackUs = lastUs - us;
        worstBackFrame = frames;
      }
    }
    lastUs = us;
    ++frames;
    if (truncatedBytes) {
      ++truncated;
      return;  // a cut frame decodes as garbage
    }
    const uint8_t* d = buffer_.data();
    if (codec_ == "H264" || codec_ == "H265") {
      if (!keyFrameSeen_) {
        const NalKind k = nalKind(codec_ == "H265", d, size);
        if (k.parameterSet) keepParameterSet(std::vector<uint8_t>(d, d + size), true);
        if (!k.key) return;
        keyFrameSeen_ = true;
        for (auto& [type, sets] : parameterSets_)
          for (auto& nal : sets.nals) writeNal(nal.data(), nal.size());
      }
      writeNal(d, size);
    } else if (codec_ == "MPEG4-GENERIC" && adts_.ok) {
      size_t len = size + 7;
      uint8_t h[7] = {0xFF, 0xF1, uint8_t((adts_.profile << 6) | (adts_.freqIndex << 2) | (adts_.channels >> 2)),
                      uint8_t(((adts_.channels & 3) << 6) | (len >> 11)), uint8_t((len >> 3) & 0xFF),
                      uint8_t(((len & 7) << 5) | 0x1F), 0xFC};
      fwrite(h, 1, 7, out_);
      fwrite(d, 1, size, out_);
    } else {
      fwrite(d, 1, size, out_);
    }
  }

  MediaSubsession& sub_;
  FILE* out_;
  std::vector<uint8_t> buffer_;
  std::string codec_;
  AdtsInfo adts_;
  struct ParameterSets {
    std::vector<std::vector<uint8_t>> nals;
    bool inBand = false;
  };
  std::map<unsigned, ParameterSets> parameterSets_;  // by NAL type: VPS, SPS, PPS in this order
  bool keyFrameSeen_ = false;
};

struct App {
  Options opt;
  BasicTaskScheduler* scheduler = nullptr;
  BasicUsageEnvironment* env = nullptr;
  RTSPClient* client = nullptr;
  MediaSession* session = nullptr;
  std::unique_ptr<MediaSubsessionIterator> iter;
  MediaSubsession* current = nullptr;
  std::vector<MediaSubsession*> active;
  char done = 0;
  int status = 0;
  bool playing = false;
  int64_t startWallUs = 0;
};
App app;

void finish(int status) {
  if (status && !app.status) app.status = status;
  app.done = 1;
}

void endWhenEachHasItsFrames() {
  if (!app.opt.frames || !app.playing) return;
  for (auto* s : app.active)
    if (static_cast<DumpSink*>(s->sink)->frames < app.opt.frames) return;
  finish(0);
}

void setupNext();

void afterPlaying(void* data) {
  auto* sub = static_cast<MediaSubsession*>(data);
  if (auto* sink = static_cast<DumpSink*>(sub->sink)) sink->closed = true;
  bool all = true;
  for (auto* s : app.active)
    if (s->sink && !static_cast<DumpSink*>(s->sink)->closed) all = false;
  if (all) finish(0);
}

void onBye(void* data) {
  auto* sub = static_cast<MediaSubsession*>(data);
  std::printf("BYE %s/%s\n", sub->mediumName(), sub->codecName());
  std::fflush(stdout);
  if (auto* sink = static_cast<DumpSink*>(sub->sink)) {
    sink->bye = true;
    sink->stopPlaying();
  }
  afterPlaying(sub);
}

void onPlay(RTSPClient*, int code, char* text) {
  if (code != 0) {
    std::fprintf(stderr, "PLAY failed: %d %s\n", code, text);
    finish(1);
    return;
  }
  app.playing = true;
  std::printf("playing\n");
  std::fflush(stdout);
}

void onSetup(RTSPClient*, int code, char* text) {
  MediaSubsession* sub = app.current;
  if (code != 0) {
    std::fprintf(stderr, "SETUP %s/%s failed: %d %s\n", sub->mediumName(), sub->codecName(), code, text);
  } else {
    std::string path = app.opt.outDir + "/" + safeName(std::string(sub->mediumName()) + "-" + sub->codecName());
    std::string codec = sub->codecName();
    const char* ext = codec == "H264"            ? ".h264"
                      : codec == "H265"          ? ".h265"
                      : codec == "JPEG"          ? ".mjpeg"
                      : codec == "MPEG4-GENERIC" ? ".aac"
                      : codec == "PCMU"          ? ".ulaw"
                      : codec == "PCMA"          ? ".alaw"
                      : codec == "MP4V-ES"       ? ".m4v"
                      : codec == "VND.ONVIF.METADATA" ? ".xml"
                                                 : ".bin";
    path += ext;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
      std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), std::strerror(errno));
      finish(1);
      return;
    }
    auto* sink = new DumpSink(*app.env, *sub, f);
    sub->sink = sink;
    app.active.push_back(sub);
    std::printf("setup %s/%s port %u file %s\n", sub->mediumName(), sub->codecName(), sub->clientPortNum(),
                path.c_str());
    if (sub->rtcpInstance()) sub->rtcpInstance()->setByeHandler(&onBye, sub);
    sink->startPlaying(*sub->readSource(), &afterPlaying, sub);
  }
  setupNext();
}

void setupNext() {
  while ((app.current = app.iter->next()) != nullptr) {
    if (!app.current->initiate()) {
      std::fprintf(stderr, "cannot initiate %s/%s: %s\n", app.current->mediumName(), app.current->codecName(),
                   app.env->getResultMsg());
      continue;
    }
    app.client->sendSetupCommand(*app.current, &onSetup, false, app.opt.tcp);
    return;
  }
  if (app.active.empty()) {
    std::fprintf(stderr, "no sub-session could be set up\n");
    finish(1);
    return;
  }
  if (app.session->absStartTime()[0])
    app.client->sendPlayCommand(*app.session, &onPlay, app.session->absStartTime(), app.session->absEndTime());
  else
    app.client->sendPlayCommand(*app.session, &onPlay);
}

void onDescribe(RTSPClient*, int code, char* text) {
  if (code != 0) {
    std::fprintf(stderr, "DESCRIBE failed: %d %s\n", code, text);
    finish(1);
    return;
  }
  app.session = MediaSession::createNew(*app.env, text);
  if (!app.session) {
    std::fprintf(stderr, "bad session description: %s\n", app.env->getResultMsg());
    finish(1);
    return;
  }
  if (!app.session->hasSubsessions()) {
    std::fprintf(stderr, "the session has no sub-session\n");
    finish(1);
    return;
  }
  app.iter = std::make_unique<MediaSubsessionIterator>(*app.session);
  setupNext();
}

void onTimer(void*) { finish(0); }

int usage() {
  std::fprintf(stderr, "usage: rtspdump URL [--tcp] [--seconds N] [--frames N] [--out DIR] [--verbose]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--tcp") app.opt.tcp = true;
    else if (a == "--verbose") app.opt.verbose = 1;
    else if (a == "--seconds" && i + 1 < argc) app.opt.seconds = std::atof(argv[++i]);
    else if (a == "--frames" && i + 1 < argc) app.opt.frames = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--out" && i + 1 < argc) app.opt.outDir = argv[++i];
    else if (a.rfind("--", 0) == 0 || !app.opt.url.empty()) return usage();
    else app.opt.url = a;
  }
  if (app.opt.url.empty() || app.opt.seconds <= 0) return usage();
  RtspUrl parsed;
  if (!parseRTSPURL(app.opt.url.c_str(), parsed)) {
    std::fprintf(stderr, "not an rtsp:// URL: %s\n", redactUrl(app.opt.url.c_str()).c_str());
    return 2;
  }
  mkdir(app.opt.outDir.c_str(), 0755);

  app.scheduler = BasicTaskScheduler::createNew();
  app.env = BasicUsageEnvironment::createNew(*app.scheduler);
  app.client = RTSPClient::createNew(*app.env, app.opt.url.c_str(), app.opt.verbose, "rtspdump");
  app.client->setRequestTimeout(15);
  app.startWallUs = wallClockUs();
  app.client->sendDescribeCommand(&onDescribe);
  TaskToken timer = app.scheduler->scheduleDelayedTask(int64_t(app.opt.seconds * 1e6), &onTimer, nullptr);
  app.scheduler->doEventLoop(&app.done);
  app.scheduler->unscheduleDelayedTask(timer);

  // Summary, then an orderly teardown.
  for (auto* sub : app.active) {
    auto* sink = static_cast<DumpSink*>(sub->sink);
    bool rtcp = sub->rtpSource() && sub->rtpSource()->hasBeenSynchronizedUsingRTCP();
    std::printf("%s/%s frames=%llu first=%lld.%06lld last=%lld.%06lld rtcp=%s bye=%s truncated=%llu lost=%llu backwards=%llu packets=%llu\n",
                sub->mediumName(), sub->codecName(), (unsigned long long)sink->frames,
                (long long)(sink->firstUs / 1000000), (long long)(sink->firstUs % 1000000),
                (long long)(sink->lastUs / 1000000), (long long)(sink->lastUs % 1000000), rtcp ? "yes" : "no",
                sink->bye ? "yes" : "no", (unsigned long long)sink->truncated,
                (unsigned long long)(sub->rtpSource() ? sub->rtpSource()->packetsLost() : 0),
                (unsigned long long)sink->backwards,
                (unsigned long long)(sub->rtpSource() ? sub->rtpSource()->stats().received : 0));
    if (sink->backwards)
      std::printf("%s/%s stepped back by %lld us at most, at frame %llu\n", sub->mediumName(), sub->codecName(),
                  (long long)sink->worstBackUs, (unsigned long long)sink->worstBackFrame);
  }
  std::printf("wallclock start=%lld end=%lld\n", (long long)app.startWallUs, (long long)wallClockUs());
  for (auto* sub : app.active) {
    Medium::close(sub->sink);
    sub->sink = nullptr;
  }
  if (app.session && app.playing) app.client->sendTeardownCommand(*app.session, nullptr);
  Medium::close(app.session);
  Medium::close(app.client);
  delete app.env;
  delete app.scheduler;
  return app.status;
}
