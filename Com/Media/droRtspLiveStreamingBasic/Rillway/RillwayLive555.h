// CRillwayLive555: the RTSP source component object. One object pulls one camera channel.
#pragma once
#include "common/mediaif/IRillway.h"
#include "Com/Media/droRtspLiveStreamingBasic/Rillway/Session.h"

// Joins the caller's interfaces to CRTSPContext, which brings the loop thread, the settings and
// the subscribers. Initialize has to come before ConnectTo, which refuses without a memory
// manager. It belongs before OpenChannel too, since a sink takes the manager the context holds at
// the moment the sink is made.
class CRillwayLive555
    : public com::ObjectOn<CRillwayLive555,
                           com::Bases<IRillwayLive555, IRTSPManager, IMediaFilter, IRTSPStreamState, CRTSPContext>,
                           IRillwayLive555, IRTSPManager, IMediaFilter, IRTSPStreamState> {
 public:
  CRillwayLive555() = default;
  ~CRillwayLive555() override;
  // Starts the loop thread, before any channel is opened. A thread that does not start is reported
  // as E_FAIL.
  HRESULT FinalConstruct();

  // IMediaFilter
  HRESULT Initialize(IMirel* pMirel) override;
  HRESULT ConnectTo(uint16_t nChannelId, stream_type_t type, IMediaFilter* pDest, uint32_t* pCookie) override;
  HRESULT Disconnect(uint32_t nCookie) override;
  // This object is the source end of the chain: it hands itself to others as their source and
  // takes none, so the receiving half of IMediaFilter answers E_NOTIMPL.
  HRESULT SetSource(uint16_t, stream_type_t, uint32_t, IMediaFilter*) override { return E_NOTIMPL; }
  HRESULT UnsetSource() override { return E_NOTIMPL; }
  HRESULT RequestData(uint32_t nCookie, uint64_t nExpiredPTS) override;
  HRESULT OnMediaEvent(stream_type_t, media_data_type_t, media_data_t) override { return E_NOTIMPL; }

  // IRTSPManager
  HRESULT SetChannelEventSink(IChannelEventSink* pChannelEventSink) override;
  HRESULT OpenChannel(uint16_t channelID, BSTR connectionString, eConnectionType connectionType,
                      int32_t bAutoReconnect, int32_t connectionTimeout, int32_t bWaitForAVSync) override;
  HRESULT QueryTimestampFrequency(stream_type_t streamType, uint32_t* pTimestampFrequency) override;
  HRESULT WaitForChannelReady(uint32_t timeout) override;
  HRESULT SetConnectionTimeout(int32_t connectionTimeout) override;
  HRESULT QueryAvailableStreamTypes(stream_type_t* pStreamType) override;
  HRESULT Authenticate(const char* Username, const char* Password, uint32_t MaxStringLength) override;

  // IRTSPStreamState
  HRESULT QueryStreamState(stream_type_t streamType, eStreamState* pState, BSTR* pCodecName) override;
  HRESULT QueryRecordedStreams(stream_type_t* pStreamTypes) override;
};
