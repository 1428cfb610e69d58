// One stream of one camera channel as a media graph: a source, a video back end
// (decoder feeding the video renderer) and an audio back end (decoder feeding the
// audio renderer, which is the graph's master clock), plus a recorder while
// recording. CFlowgate owns the graph and answers IFlowgate; the live, recorder
// and playback controls are built on it.
//
// Every element is created by class id through CFlowgate::CreateElement, which a
// test may override to put a double in place of one element.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "common/media/media_components.h"
#include "common/media/stream_control.h"
#include "common/mediafilter/imediafilter.h"
#include "common/mediaif/IClock.h"
#include "common/mediaif/IMirel.h"
#include "common/renderer/irenderer.h"
#include "platform/com/com_object.h"

namespace flowgate {

// Cookie value of a connection that does not exist.
inline constexpr uint32_t kNoCookie = 0xFFFFFFFF;
// Channel id of a graph (or a channel record) not in use.
inline constexpr uint16_t kNoChannel = 0xFFFF;
// Stream type of a connection that carries video and audio (the recorder's).
inline constexpr stream_type_t st_video_audio = static_cast<stream_type_t>(st_video | st_audio);

// Creates one element of a graph by class id.
using ElementCreator = std::function<HRESULT(REFCLSID clsid, REFIID riid, void** ppv)>;
// The in-process creation every graph uses unless told otherwise.
HRESULT CreateInProc(REFCLSID clsid, REFIID riid, void** ppv);

// The decoder-to-renderer half of a graph. The decoder's filter is what a source
// connects to; the renderer's is what the decoder feeds.
class CStreamBackEnd {
 public:
  virtual ~CStreamBackEnd();
  CStreamBackEnd(const CStreamBackEnd&) = delete;
  CStreamBackEnd& operator=(const CStreamBackEnd&) = delete;

  IMediaFilter* Decoder() const { return decoder_.get(); }
  IMediaFilter* Renderer() const { return renderer_.get(); }
  int32_t Channel() const { return channel_; }

 protected:
  explicit CStreamBackEnd(uint16_t channel) : channel_(channel) {}
  // Ends the decoder-to-renderer connection (idempotent).
  void DisconnectDecoder();
  // Releases the renderer (a derived class has released its own renderer
  // interfaces before) and then the decoder.
  void ReleaseElements();

  ComPtr<IMediaFilter> decoder_;
  ComPtr<IMediaFilter> renderer_;
  int32_t channel_;
  uint32_t cookie_ = kNoCookie;  // decoder to renderer
};

class CVideoBackEnd final : public CStreamBackEnd {
 public:
  // The decoder, the renderer and their interfaces, connected; every creation and
  // query must succeed, else the failure is returned and nothing is left.
  static HRESULT Create(const ElementCreator& create, IMirel* mirel, uint16_t channel,
                        std::unique_ptr<CVideoBackEnd>* out);
  ~CVideoBackEnd() override;

  // Success codes: S_VIDEO_NO_WINDOWS when no window remains attached, else the renderer's result.
  HRESULT AttachWindow(HWND window, MediaParameters* params);
  HRESULT DetachWindow(HWND window, MediaParameters* params);
  HRESULT DetachAllWindows();
  HRESULT SaveSnapshot(const char16_t* path, const char16_t* type);
  HRESULT PreserveSnapshotFrame();
  HRESULT DiscardSnapshotFrame();
  HRESULT GetSnapshotTime(int64_t* pts);
  HRESULT Pause(int32_t pause);
  // From now on the decoder decodes only while a window is attached (live streams: their
  // pictures are needed only when shown, recording takes the compressed stream).
  void DecodeOnlyWhenShown();

  IPictor* Pictor() const { return pictor_.get(); }
  ISyncFilter* Sync() const { return sync_.get(); }
  IVideoDecoderSettings* Settings() const { return settings_.get(); }

 private:
  explicit CVideoBackEnd(uint16_t channel) : CStreamBackEnd(channel) {}
  // Tells the decoder whether pictures are wanted, by the renderer's window count.
  void UpdateDemand(HRESULT renderer, uint32_t windows);

  bool onDemand_ = false;
  ComPtr<IPictor> pictor_;
  ComPtr<ISyncFilter> sync_;
  ComPtr<IVideoDecoderSettings> settings_;
};

class CAudioBackEnd final : public CStreamBackEnd {
 public:
  static HRESULT Create(const ElementCreator& create, IMirel* mirel, uint16_t channel,
                        std::unique_ptr<CAudioBackEnd>* out);
  ~CAudioBackEnd() override;

  ISonara* Sonara() const { return sonara_.get(); }
  // The audio renderer's clock: the master clock of its graph.
  IClock* Clock() const { return clock_.get(); }

 private:
  explicit CAudioBackEnd(uint16_t channel) : CStreamBackEnd(channel) {}

  ComPtr<ISonara> sonara_;
  ComPtr<IClock> clock_;
};

// The graph of one stream. IUnknown stays abstract: the creatable class over a
// control (com::ObjectOn) counts the references.
class CFlowgate : public IFlowgate {
 public:
  CFlowgate();
  virtual ~CFlowgate();
  CFlowgate(const CFlowgate&) = delete;
  CFlowgate& operator=(const CFlowgate&) = delete;

  // Memory manager and both back ends, the video renderer slaved to the audio
  // renderer's clock. E_FAIL on a graph initialized (or tried) before.
  HRESULT Initialize(uint16_t channel);
  // Memory manager and the video back end only (a preview picture has no sound).
  HRESULT InitializePreview(uint16_t channel);

  // IFlowgate
  HRESULT AttachVideoWindow(HWND hWindow, MediaParameters* mediaParam) override;
  HRESULT DetachVideoWindow(HWND hWindow, MediaParameters* mediaParam) override;
  HRESULT DetachAllVideoWindows() override;
  HRESULT GetMute(int32_t* pIsMute) override;
  HRESULT SetMute(int32_t bIsMute) override;
  HRESULT SaveSnapshot(const char16_t* FilePath, const char16_t* FileType) override;
  HRESULT PreserveSnapshotFrame() override;
  HRESULT DiscardSnapshotFrame() override;
  HRESULT GetSnapshotTime(int64_t* pts) override;
  HRESULT PauseVideo(int32_t bPause, EPauseType PauseType) override;

  uint16_t ChannelId() const { return channelId_; }

 protected:
  // Creates one element of the graph; tests override it to substitute doubles.
  virtual HRESULT CreateElement(REFCLSID clsid, REFIID riid, void** ppv);
  // The initialization both forms share.
  HRESULT InitializeGraph(uint16_t channel, bool withAudio);

  // Members in this order are what the derived controls work on; all of them are
  // guarded by streamLock_ (taken after the channel manager's lock, before a
  // recorder's own lock).
  ComPtr<IMirel> mirel_;               // the graph's memory manager
  ComPtr<IMediaFilter> source_;        // RTSP source (live) or archive reader (playback)
  ComPtr<IStreamToolkit> archive_;     // the archive the recorder writes into
  ComPtr<IMediaFilter> recorderFilter_;  // while recording
  std::unique_ptr<CVideoBackEnd> video_;
  std::unique_ptr<CAudioBackEnd> audio_;  // null for a preview graph
  uint32_t videoCookie_ = kNoCookie;     // source to video decoder
  uint32_t audioCookie_ = kNoCookie;     // source to audio decoder
  uint32_t recorderCookie_ = kNoCookie;  // source to recorder
  uint16_t channelId_ = kNoChannel;
  std::recursive_mutex streamLock_;
  // The back ends' window and sound calls (attach, detach, mute, snapshot), which the GUI thread
  // makes. The stream lock is held over archive reads and a stream's start, which may wait for
  // seconds (an index another process holds); this one never is, so the GUI thread never waits
  // on the archive or a camera. Taken after the stream lock, never before it. video_ and audio_
  // are set under both and never change again until the graph goes.
  std::mutex windowLock_;
};

}  // namespace flowgate
