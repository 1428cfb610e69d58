// The live form of a stream graph: the RTSP source feeds the graph's decoders
// (and its recorder while one records). CCOMLiveControl is the creatable class;
// the live recorder control derives from CLiveControl.
#pragma once
#include "common/media/live_audio_tap.h"
#include "common/mediaif/IRillway.h"
#include "Com/Layout/media/Flowgate/Flowgate.h"
#include "Com/Layout/media/Flowgate/StreamNotice.h"

namespace flowgate {

class CLiveControl : public ILiveControl, public IRTSPStreamState, public ILiveAudioTap, public CFlowgate {
 public:
  CLiveControl();
  ~CLiveControl() override;

  // ILiveControl
  HRESULT Initialize(uint16_t ChannelID) override;
  // Builds the source and connects it; a failing step undoes the steps before it,
  // so a later call can succeed. The two buffer lengths are accepted and not used.
  HRESULT OpenChannel(BSTR ConnectionString, eConnectionType ConnectionType, uint32_t ConnectionTimeout,
                      int32_t bAutoReconnect, uint32_t SourceBufferLength,
                      uint32_t PreRecordingBufferLength) override;
  HRESULT SetChannelEventSink(IChannelEventSink* pChannelEventSink) override;
  HRESULT SimpleDisconnect() override;
  HRESULT SimpleConnectTo() override;

  // IRTSPStreamState: the source's answer, so a window can say why its picture stays black.
  HRESULT QueryStreamState(stream_type_t streamType, eStreamState* pState, BSTR* pCodecName) override;
  HRESULT QueryRecordedStreams(stream_type_t* pStreamTypes) override;
  // ILiveAudioTap: the tap subscribes to the source's audio beside the decoder and
  // stays through SimpleDisconnect (which only pauses the decoders).
  HRESULT ConnectAudioTap(IMediaFilter* tap) override;
  HRESULT DisconnectAudioTap() override;

  bool IsOpen() {
    std::lock_guard g(streamLock_);
    return static_cast<bool>(rtsp_);
  }

 protected:
  // Disconnects the source from both decoders and the recorder, releases it.
  void CloseSource();

  // The tap, when the source takes it: a failure is traced, the stream plays on.
  void ConnectTapToSource();

  ComPtr<IRTSPManager> rtsp_;            // null until OpenChannel succeeded
  ComPtr<IChannelEventSink> eventSink_;  // one reference held
  // The source's sink: passes events on to eventSink_ and tells the windows what can be shown and stored.
  ComPtr<CChannelWatch> watch_ = com::MakeObject<CChannelWatch>();
  ComPtr<IMediaFilter> audioTap_;        // null: no tap
  uint32_t audioTapCookie_ = kNoCookie;  // source to tap
};

class CCOMLiveControl final
    : public com::ObjectOn<CCOMLiveControl, CLiveControl, ILiveControl, IFlowgate, IRTSPStreamState,
                           ILiveAudioTap> {};

}  // namespace flowgate
