// The RTSP source component Rillway: its class, its own interfaces and how stream
// control drives it.
//
//   IMediaFilter* src;  CoCreateInstance(CLSID_RillwayLive555, nullptr, CLSCTX_INPROC_SERVER,
//                                        IID_IMediaFilter, (void**)&src);
//   src->Initialize(mirel);                              // the channel's memory manager
//   IRTSPManager* rtsp;  src->QueryInterface(IID_IRTSPManager, (void**)&rtsp);
//   rtsp->SetChannelEventSink(sink);                     // held with a reference; null: no events
//   rtsp->Authenticate("user", "pass", 128);             // optional; used by the next attempt
//   rtsp->OpenChannel(ch, url, UDPFirst, TRUE, 15, FALSE);  // once per object
//   src->ConnectTo(ch, st_video, decoder, &cookie);      // before or after OpenChannel
//   ... OnChannelEvent(ch, ChannelConnected / ChannelDisconnected / ChannelAutoReconnecting /
//                      RequestReconnectionHandling / NeedAuthentication /
//                      VideoCodecNotSupported / AudioCodecNotSupported) from the source's thread
//   IRTSPStreamState* st;  src->QueryInterface(IID_IRTSPStreamState, (void**)&st);
//   st->QueryStreamState(st_audio, &state, &codec);     // StreamCodecNotSupported, "MP4A-LATM"
//   st->QueryRecordedStreams(&types);                   // st_video | st_audio
//   src->Disconnect(cookie); rtsp->Release(); src->Release();   // the last release stops everything
//
// Each subscriber receives, per stream: mdt_start, mdt_setup sa_init_session (nInitStreamTime = first
// frame's time in ms), sa_set_encoding, sa_set_config (H.264, H.265, MPEG-4, G.711, AAC), then payloads
// (times in milliseconds), a video stream starting at a key frame or decoder data; mdt_flush and
// mdt_stop (nShutdown 1) when the connection ends or the subscriber is disconnected.
//
// Threads: one event loop per channel speaks RTSP and calls the channel-event sink; one
// delivery thread per subscriber calls its OnMediaEvent. Every operation here may be
// called from any thread, takes the source's main lock and returns without waiting for
// the camera, except WaitForChannelReady. The last release stops the event loop and the
// delivery threads and waits for them (a request in flight ends within the connection
// time-out).
#pragma once
#include <cstdint>

#include "common/media/stream_control.h"
#include "common/mediafilter/imediafilter.h"
#include "platform/com/com_object.h"

// Type library LibRillwayLive555, version 1.0.
inline constexpr GUID LIBID_LibRillwayLive555 = com::MakeGuid("{975ACE43-E518-4886-B02A-5D411EC6BE88}");
// coclass RillwayLive555, "RillwayLive555 Class", threading model "Both".
inline constexpr CLSID CLSID_RillwayLive555 = com::MakeGuid("{705721F2-7B38-4B29-ADAB-6DD760DF7002}");
inline constexpr const char* kRillwayClassName = "RillwayLive555 Class";
inline constexpr IID IID_IRillwayLive555 = com::MakeGuid("{A59C6C87-42BA-4903-A67D-AA3E742F0A80}");
inline constexpr IID IID_IRTSPManager = com::MakeGuid("{E601CCED-7ED4-458D-9C3B-CE25407BC439}");
inline constexpr IID IID_IRTSPStreamState = com::MakeGuid("{F0840F29-8FD8-4149-B74F-635F79216744}");

struct IRillwayLive555 : IUnknown {
 protected:
  ~IRillwayLive555() = default;
};

// "Interface to manage RTSP channels."
struct IRTSPManager : IUnknown {
  virtual HRESULT SetChannelEventSink(IChannelEventSink* pChannelEventSink) = 0;
  // Once per object; the outcome arrives later as channel events. connectionTimeout in seconds.
  virtual HRESULT OpenChannel(uint16_t channelID, BSTR connectionString, eConnectionType connectionType,
                              int32_t bAutoReconnect, int32_t connectionTimeout, int32_t bWaitForAVSync) = 0;
  virtual HRESULT QueryTimestampFrequency(stream_type_t streamType, uint32_t* pTimestampFrequency) = 0;
  // Blocks until the current connection plays (S_OK) or `timeout` ms passed (S_FALSE).
  virtual HRESULT WaitForChannelReady(uint32_t timeout) = 0;
  // Seconds; takes effect with the next connection attempt.
  virtual HRESULT SetConnectionTimeout(int32_t connectionTimeout) = 0;
  // Video and/or audio bits of the playing connection.
  virtual HRESULT QueryAvailableStreamTypes(stream_type_t* pStreamType) = 0;
  // MaxStringLength (1..128) bounds each text, terminator included.
  virtual HRESULT Authenticate(const char* Username, const char* Password, uint32_t MaxStringLength) = 0;

 protected:
  ~IRTSPManager() = default;
};

// What became of one stream the camera describes.
enum eStreamState : int32_t {
  StreamAbsent = 0,             // the camera describes no such stream
  StreamPlaying = 1,            // its frames reach the subscribers
  StreamCodecNotSupported = 2,  // described with a codec the client cannot decode: no decoder gets it (the
                                // recorder still does where it can store it, QueryRecordedStreams)
};

// The state of the streams of the playing connection, for a window that must say why a picture
// stays black. Stream control's live control answers it too, for its source.
struct IRTSPStreamState : IUnknown {
  // streamType st_video or st_audio; pCodecName (may be null) receives the codec the camera names,
  // a BSTR the caller frees. E_MEDIA_NOT_INITIALIZED before OpenChannel, E_MEDIA_STREAMS_UNKNOWN
  // until the connection plays.
  virtual HRESULT QueryStreamState(stream_type_t streamType, eStreamState* pState, BSTR* pCodecName) = 0;
  // The streams of the playing connection a recorder receives: video and/or audio bits, 0 when the
  // recorder gets nothing the camera sends. The same failures as QueryStreamState.
  virtual HRESULT QueryRecordedStreams(stream_type_t* pStreamTypes) = 0;

 protected:
  ~IRTSPStreamState() = default;
};

TRELO_IID(IRillwayLive555, IID_IRillwayLive555)
TRELO_IID(IRTSPStreamState, IID_IRTSPStreamState)
TRELO_IID(IRTSPManager, IID_IRTSPManager)
