// Playback across clip changes, shared by the tests and the bench (bench/playback_clips):
// a synchronized-playback manager whose archive a recorder writes into while it plays (as
// the program's one archive is), a camera fed from a test file at its own pace or as fast as
// the recorder takes it, and what the pictures shown say about each change of clip.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Com/Layout/media/Flowgate/CrossChannelManager.h"
#include "Com/Layout/media/Flowgate/tests/playback_fixture.h"
#include "Com/Media/avmedia/tests/test_elements.h"
#include "common/media/media_components.h"
#include "common/mediaif/IMirel.h"
#include "platform/com/com.h"
#include "platform/render/test_surface.h"

namespace clipchange {

// The synchronized-playback manager, with its archive in reach of a recorder.
class CRecordingManager final
    : public com::ObjectOn<CRecordingManager, flowgate::CCrossChannelManager, IChannelManager, ICrossChannelControl,
                           IClock> {
 public:
  ~CRecordingManager() override { DetachSharedClock(); }
  IStreamToolkit* Archive() { return archive_.get(); }
};

// A camera recorded into an archive: `file` sent as if the camera had sent it from baseMs
// on (ms since 1970), at its own pace (realtime) or as fast as the recorder takes it.
class Camera {
 public:
  Camera(IStreamToolkit* archive, uint16_t channel) {
    CoCreateInstance(CLSID_Mirel, nullptr, CLSCTX_INPROC_SERVER, IID_IMirel, mirel_.put_void());
    CoCreateInstance(CLSID_Recorder, nullptr, CLSCTX_INPROC_SERVER, IID_IRecorder, recorder_.put_void());
    if (!mirel_ || !recorder_ || FAILED(recorder_->QueryInterface(IID_IMediaFilter, filter_.put_void())) ||
        FAILED(filter_->Initialize(mirel_.get())) || FAILED(recorder_->StartRecording(archive, rsScheduled)))
      return;
    source_ = new FileSource(mirel_.get());
    if (FAILED(source_->ConnectTo(channel, static_cast<stream_type_t>(st_video | st_audio), filter_.get(), &cookie_)))
      return;
    ok_ = true;
  }
  ~Camera() {
    Stop();
    if (source_) {
      source_->StopAll();
      source_->Disconnect(cookie_);
      source_->Release();
    }
  }
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;
  bool ok() const { return ok_; }

  // Sends the whole file now; the video frames sent.
  int Send(const std::string& file, int64_t baseMs) { return ok_ ? source_->Play(file, false, baseMs) : -1; }
  // Sends the file at its own pace on a thread of its own, from now on.
  void SendLive(const std::string& file) {
    if (!ok_) return;
    live_ = std::thread([this, file] { source_->Play(file, true, 0); });
  }
  void Stop() {
    if (source_) source_->Stop();
    if (live_.joinable()) live_.join();
  }

 private:
  ComPtr<IMirel> mirel_;
  ComPtr<IRecorder> recorder_;
  ComPtr<IMediaFilter> filter_;
  FileSource* source_ = nullptr;
  uint32_t cookie_ = 0;
  std::thread live_;
  bool ok_ = false;
};

// What the pictures shown around one change of clip say.
struct Change {
  int64_t at = 0;            // the change: where the earlier clip ends (µs since 1970)
  bool passed = false;       // pictures of both sides were shown
  int64_t ptsGapUs = 0;      // the longest step in presentation times across it
  int64_t standstillUs = 0;  // the longest wait between two pictures shown across it
  int64_t lagBeforeUs = 0;   // how far behind its recording the last picture before it was shown
  int64_t lagAfterUs = 0;    // ... and the first picture after it
};

// The pictures shown, in order, with the wall-clock moment each went up (µs since 1970).
struct Shown {
  int64_t pts;
  int64_t wallUs;
};
inline std::vector<Shown> ShownOf(const render::TestVideoSurface& surface) {
  using namespace std::chrono;
  // The surface notes steady-clock moments; the lag to the recording needs the wall clock.
  const int64_t offset = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() -
                         duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
  std::vector<Shown> out;
  for (const auto& p : surface.Presents())
    out.push_back({p.pts, duration_cast<microseconds>(p.time.time_since_epoch()).count() + offset});
  return out;
}

// Each change at `ends` (the earlier clip's end), judged from the pictures within `around` of it.
inline std::vector<Change> Changes(const std::vector<Shown>& shown, const std::vector<int64_t>& ends,
                                   int64_t around = 2000000) {
  std::vector<Change> out;
  for (int64_t end : ends) {
    Change c;
    c.at = end;
    bool before = false, after = false;
    for (size_t i = 1; i < shown.size(); ++i) {
      const Shown& a = shown[i - 1];
      const Shown& b = shown[i];
      if (b.pts < a.pts) continue;  // a seek: not the change
      if (a.pts < end - around || b.pts > end + around) continue;
      if (a.pts < end) {
        before = true;
        c.lagBeforeUs = a.wallUs - a.pts;
      }
      if (b.pts >= end && !after) {
        after = true;
        c.lagAfterUs = b.wallUs - b.pts;
      }
      c.ptsGapUs = std::max(c.ptsGapUs, b.pts - a.pts);
      c.standstillUs = std::max(c.standstillUs, b.wallUs - a.wallUs);
    }
    c.passed = before && after;
    out.push_back(c);
  }
  return out;
}

}  // namespace clipchange
