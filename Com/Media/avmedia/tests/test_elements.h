// Test elements: a source that plays a media file the way the RTSP source
// delivers a camera (millisecond wall-clock times, one H.264 NAL unit per
// payload, parameter sets as configuration), and a capture element that keeps
// everything it receives.
#pragma once
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Com/Media/droRtspLiveStreamingBasic/Mirel/Mirel.h"
#include "Com/Media/avmedia/media_common.h"
#include "Com/Media/avmedia/media_file.h"
#include "tests/support/test_support.h"

// A folder of its own for one test, removed with everything in it.
struct TempDir {
  testsupport::TempDir folder;
  std::filesystem::path path{folder.path()};
};

inline IMirel* NewMirel() {
  IMirel* m = nullptr;
  CMirel::CreateInstance(nullptr, IID_IMirel, reinterpret_cast<void**>(&m));
  return m;
}

inline int64_t WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch()).count();
}

// Runs a program with arguments (no shell); its exit status.
inline int RunProgram(const std::vector<std::string>& argv) { return testsupport::RunProcess(argv).exit_code; }
// Runs a program and returns what it wrote to its standard output.
inline std::string RunCapture(const std::vector<std::string>& argv) { return testsupport::RunProcess(argv).out; }
// Peak signal-to-noise ratio of two pictures of n bytes (99 when equal).
double Psnr(const uint8_t* a, const uint8_t* b, size_t n);
// The loudest sample of 16-bit PCM.
int PeakOf(const uint8_t* pcm, size_t bytes);
// Makes a test clip with ffmpeg: `seconds` of a moving test picture and a tone.
// vcodec: "h264", "h265", "mjpeg", "mpeg4" or "" for none; acodec: "pcm_mulaw", "aac" or "" for none.
std::string MakeTestFile(const std::filesystem::path& dir, const std::string& name, const std::string& vcodec,
                         const std::string& acodec, double seconds, int width = 320, int height = 240, int fps = 25);

// The packed I420 bytes of a 4:2:0 picture described in place.
inline std::vector<uint8_t> PackedPlanes(const picture_planes& planes) {
  const int w = planes.width, h = planes.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
  const int rows[3] = {h, ch, ch}, widths[3] = {w, cw, cw};
  std::vector<uint8_t> out;
  for (int i = 0; i < 3; ++i)
    for (int y = 0; y < rows[i]; ++y) {
      const uint8_t* row = planes.plane[i] + static_cast<size_t>(y) * planes.stride[i];
      out.insert(out.end(), row, row + widths[i]);
    }
  return out;
}

// The packed I420 bytes of a picture payload in either form (empty when it holds no
// picture of the size its pUserData names).
inline std::vector<uint8_t> PackedPicture(const media_data_t& d) {
  const auto size = reinterpret_cast<uintptr_t>(d.write_payload.pUserData);
  picture_planes planes{};
  if (!PicturePlanesOf(d, static_cast<int>(size >> 16 & 0xFFFF), static_cast<int>(size & 0xFFFF), &planes)) return {};
  return PackedPlanes(planes);
}

// The decoded picture at its own size in a picture payload, packed: the payload's own picture
// when it was not shrunk, else the one that came along with the shrunk picture.
inline std::vector<uint8_t> DecodedPicture(const media_data_t& d) {
  if (!(d.write_payload.flags & kPayloadWithFullPicture)) return PackedPicture(d);
  const auto size = reinterpret_cast<uintptr_t>(d.write_payload.pUserData);
  picture_planes full{};
  if (!FullPicturePlanesOf(d, static_cast<int>(size >> 16 & 0xFFFF), static_cast<int>(size & 0xFFFF), &full)) return {};
  return PackedPlanes(full);
}

struct Captured {
  media_data_type_t kind;
  stream_type_t stype;
  media_data_t record;
  std::vector<uint8_t> bytes;  // payload or set-up block bytes
};

// Reference counting and QueryInterface of the test elements.
class TestElement : public IMediaFilter {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IMediaFilter) {
      *ppv = static_cast<IMediaFilter*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (!n) delete this;
    return n;
  }

 protected:
  virtual ~TestElement() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// Checks a captured video set-up: the renderer's planar 4:2:0 form with a w x h picture.
void ExpectPictureSetup(const Captured& e, int w, int h);

class CaptureElement final : public TestElement {
 public:
  HRESULT Initialize(IMirel*) override { return S_OK; }
  HRESULT ConnectTo(uint16_t, stream_type_t, IMediaFilter*, uint32_t*) override { return E_NOTIMPL; }
  HRESULT Disconnect(uint32_t) override { return E_NOTIMPL; }
  HRESULT SetSource(uint16_t, stream_type_t, uint32_t c, IMediaFilter* src) override {
    std::lock_guard<std::mutex> g(lock);
    source = src;
    cookie = c;
    return S_OK;
  }
  HRESULT UnsetSource() override {
    std::lock_guard<std::mutex> g(lock);
    source = nullptr;
    unset = true;
    return S_OK;
  }
  HRESULT RequestData(uint32_t, uint64_t) override { return E_NOTIMPL; }
  HRESULT OnMediaEvent(stream_type_t stype, media_data_type_t kind, media_data_t data) override {
    std::lock_guard<std::mutex> g(lock);
    if (kind == mdt_write_payload && refuseNext > 0) {
      --refuseNext;
      return S_MEDIA_QUEUE_FULL;
    }
    // Held as a renderer holds a queued picture: the bytes are read again after the decoder moved on.
    if (kind == mdt_write_payload && holdPictures && data.write_payload.pData &&
        SUCCEEDED(holdPictures->AddRefCnt(data.write_payload.pData)))
      held.push_back(data);
    Captured c{kind, stype, data, {}};
    const uint8_t* p = nullptr;
    uint32_t n = 0;
    if (kind == mdt_write_payload && (data.write_payload.flags & (kPayloadPicturePlanes | kPayloadWithFullPicture))) {
      // A picture described in the decoder's planes is kept as the packed I420 it stands for; a
      // shrunk one without the decoded picture that came along.
      c.bytes = PackedPicture(data);
    } else if (kind == mdt_write_payload) {
      p = static_cast<const uint8_t*>(data.write_payload.pData);
      n = data.write_payload.nDataLength;
    } else if (kind == mdt_setup) {
      p = static_cast<const uint8_t*>(AsRenderSetup(data).pData);
      n = AsRenderSetup(data).nDataLength;
    }
    if (p && n) c.bytes.assign(p, p + n);
    events.push_back(std::move(c));
    return S_OK;
  }

  size_t Count(media_data_type_t kind) {
    std::lock_guard<std::mutex> g(lock);
    size_t n = 0;
    for (auto& e : events) n += e.kind == kind;
    return n;
  }
  std::vector<Captured> Events() {
    std::lock_guard<std::mutex> g(lock);
    return events;
  }

  // Gives back every picture held (holdPictures).
  void ReleaseHeld() {
    std::lock_guard<std::mutex> g(lock);
    for (auto& r : held) holdPictures->Free(r.write_payload.pData);
    held.clear();
  }

  std::mutex lock;
  std::vector<Captured> events;
  IMirel* holdPictures = nullptr;  // set: each picture's block is kept referenced in `held`
  std::vector<media_data_t> held;
  IMediaFilter* source = nullptr;
  uint32_t cookie = 0;
  bool unset = false;
  int refuseNext = 0;
};

// Plays a file into subscribers as a camera would. Not a component: driven by Play().
class FileSource final : public TestElement {
 public:
  explicit FileSource(IMirel* mirel) : mirel_(mirel) { mirel_->AddRef(); }
  HRESULT Initialize(IMirel*) override { return S_OK; }
  HRESULT ConnectTo(uint16_t ch, stream_type_t type, IMediaFilter* dest, uint32_t* cookie) override {
    return subs_.Add(this, ch, type, dest, cookie);
  }
  HRESULT Disconnect(uint32_t cookie) override { return subs_.Remove(cookie); }
  HRESULT SetSource(uint16_t, stream_type_t, uint32_t, IMediaFilter*) override { return E_NOTIMPL; }
  HRESULT UnsetSource() override { return E_NOTIMPL; }
  HRESULT RequestData(uint32_t, uint64_t) override {
    ++requests_;
    return S_OK;
  }
  HRESULT OnMediaEvent(stream_type_t, media_data_type_t, media_data_t) override { return E_NOTIMPL; }
  // How often an element asked for data (as the RTSP source, it keeps retrying on its own too).
  int Requests() const { return requests_; }

  // Plays the whole file (or until Stop); realtime paces frames by their times. Returns
  // the video frames sent (the sound frames of a file without video).
  int Play(const std::string& path, bool realtime, int64_t baseMs = 0);
  // Ends a Play under way (from another thread) after the frame it is sending.
  void Stop() { stopping_ = true; }
  // Called after each video frame went to every subscriber, with its time in the file (ms).
  std::function<void(int64_t)> onVideoSent;
  // Sends flush and stop to every subscriber.
  void StopAll();
  int QueueFullAnswers() const { return queueFull_; }
  // Called on the playing thread before each video frame goes out, with its index.
  std::function<void(int)> beforeVideoFrame;
  // Zero bytes after each payload: the RTSP source's 16. More stand for zeros the camera's own
  // bytes end with (a clip recorded while the recorder kept the source's padding holds 16 such).
  size_t padding = kSourcePadding;

 private:
  ~FileSource() { mirel_->Release(); }
  HRESULT Send(IMediaFilter* f, stream_type_t t, media_data_type_t k, const media_data_t& d, bool retry);
  IMirel* mirel_;
  DownstreamTable subs_;
  std::atomic<int> queueFull_{0};
  std::atomic<int> requests_{0};
  std::atomic<bool> stopping_{false};
};
