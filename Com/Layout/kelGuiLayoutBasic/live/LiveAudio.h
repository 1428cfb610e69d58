// The audible camera: its live stream's sound goes to the audio player.
//
// The layout component makes one channel audible at a time (a tile's sound button).
// CLiveAudio taps that channel's live stream (ILiveAudioTap of its stream control)
// with a feed that turns what the camera sends into the player's commands: the
// set-up becomes the channel's format (codec, rate, channels) and its selection,
// every frame a packet. A camera whose sound the player cannot decode is traced once
// and stays silent.
//
//   CLiveAudio audio;
//   audio.SetPlayer(player);                  // the audio player component, or null
//   audio.Select(5, flowgate);                // the stream of channel 5 is heard
//   audio.Select(0, nullptr);                 // nothing is heard
//
// SetPlayer and Select: one thread at a time (the layout component changes the tap on
// the channel's window thread, under its audio lock); Select waits for the stream's lock
// (a camera that connects or drops holds it). Silence: any thread, no wait. The feed runs
// on the stream's delivery thread; once Select returns, the feed it replaced sends nothing
// more; once Silence returns, the feed begins no send (one under way may still end).
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/media/live_audio_tap.h"
#include "common/media/stream_control.h"
#include "common/spine/IkaFilter.h"

namespace live {

// The audio player's codec for an encoding the source names; kAudioCodecNone when it has none.
int32_t PlayerCodecOf(uint32_t encoding);

class CLiveAudioFeed final : public com::Object<CLiveAudioFeed, IMediaFilter> {
 public:
  CLiveAudioFeed() = default;
  void Bind(IkaFilter* player, int32_t channel);
  // Sends nothing from now on.
  void Silence() { active_ = false; }

  HRESULT Initialize(IMirel*) override { return S_OK; }
  HRESULT ConnectTo(uint16_t, stream_type_t, IMediaFilter*, uint32_t*) override { return E_NOTIMPL; }
  HRESULT Disconnect(uint32_t) override { return E_NOTIMPL; }
  HRESULT SetSource(uint16_t, stream_type_t, uint32_t, IMediaFilter*) override { return S_OK; }
  HRESULT UnsetSource() override { return S_OK; }
  HRESULT RequestData(uint32_t, uint64_t) override { return S_OK; }
  HRESULT OnMediaEvent(stream_type_t type, media_data_type_t kind, media_data_t data) override;

 private:
  HRESULT Send(int32_t command, const void* filled);

  ComPtr<IkaFilter> player_;
  int32_t channel_ = 0;
  std::atomic<bool> active_{false};
  uint32_t encoding_ = 0;  // the delivery thread's only
  bool refusedTraced_ = false;
};

class CLiveAudio {
 public:
  CLiveAudio() = default;
  ~CLiveAudio() { Select(0, nullptr); }
  CLiveAudio(const CLiveAudio&) = delete;
  CLiveAudio& operator=(const CLiveAudio&) = delete;

  void SetPlayer(IkaFilter* player) { player_ = ComPtr<IkaFilter>(player); }
  // Taps `stream` for `channel` (0 or a null stream: nothing is tapped). The tap
  // before is disconnected first. S_OK, or the stream's failure to take the tap.
  HRESULT Select(int32_t channel, IFlowgate* stream);
  // The feed tapped now sends nothing more; the tap itself stays until the next Select.
  void Silence();
  int32_t Channel() const { return channel_; }

 private:
  ComPtr<IkaFilter> player_;
  ComPtr<ILiveAudioTap> tapped_;
  std::mutex feedLock_;  // feed_ only; never held across a call into the stream
  ComPtr<CLiveAudioFeed> feed_;
  int32_t channel_ = 0;
};

}  // namespace live
