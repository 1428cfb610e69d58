// The compressed sound of a live stream for a listener beside the stream's own
// audio decoder: the layout component hands the audible camera's packets to the
// audio player through it. The live controls of stream control implement it;
// their callers ask a live stream's IFlowgate for it.
//
//   ComPtr<ILiveAudioTap> tap;
//   flowgate->QueryInterface(IID_ILiveAudioTap, tap.put_void());
//   tap->ConnectAudioTap(feed);    // feed: an IMediaFilter of the caller's
//   ...                            // feed->OnMediaEvent(st_audio, ...) on the source's delivery thread
//   tap->DisconnectAudioTap();     // no event reaches the feed after this returns
#pragma once
#include "common/mediafilter/imediafilter.h"
#include "platform/com/com_object.h"

// {67FCEF10-53BC-47F7-B790-2005A1DE1272}
inline constexpr IID IID_ILiveAudioTap = com::MakeGuid("{67FCEF10-53BC-47F7-B790-2005A1DE1272}");

struct ILiveAudioTap : IUnknown {
  // The tap receives what the RTSP source sends a subscriber of its audio: the start,
  // the set-up (sa_init_session, sa_set_encoding with the encoding, sa_set_config with
  // the 24-byte audio_config_block), one payload per frame (G.711 bytes, or a raw AAC
  // frame without ADTS header), flush and stop. A stream has one tap: a second replaces
  // the first. A tap given before the channel is open is connected when it opens.
  // E_POINTER for a null tap; the source's failure to take it.
  virtual HRESULT ConnectAudioTap(IMediaFilter* tap) = 0;
  // Returns once no event is being delivered to the tap. S_OK also without a tap.
  virtual HRESULT DisconnectAudioTap() = 0;

 protected:
  ~ILiveAudioTap() = default;
};

TRELO_IID(ILiveAudioTap, IID_ILiveAudioTap)
