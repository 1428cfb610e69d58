/*
 * Turns the calls of the component's interfaces into work on the context shared with the event
 * loop: the subscriber list, the channel settings and the current session client. Initialize
 * stores the memory manager that ConnectTo requires, and OpenChannel creates the first client and
 * sends its DESCRIBE; everything after that happens on the loop thread. Calls that touch the
 * loop's objects construct a CAnnounced first. Between two attempts there is no client, so a query
 * checks for that before reading it and answers from settings.opened.
 */
#include "Com/Media/droRtspLiveStreamingBasic/Rillway/RillwayLive555.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/media/media_results.h"
#include "platform/gui/text.h"
#include "platform/win/trace.h"

CRillwayLive555::~CRillwayLive555() {
  // Comes first because the loop thread sends frames to the subscribers and events to the event
  // sink; both are let go after it has ended.
  StopLoop();  // the client and its sinks close on the loop's way out
  subscribers.Clear();
  authenticator.reset();
  if (eventSink) {
    eventSink->Release();
    eventSink = nullptr;
  }
  if (memory) {
    memory->Release();
    memory = nullptr;
  }
}

HRESULT CRillwayLive555::FinalConstruct() { return StartLoop() ? S_OK : E_FAIL; }

HRESULT CRillwayLive555::Initialize(IMirel* pMirel) {
  CAnnounced a(*this);
  if (!pMirel) return E_POINTER;
  // Giving the same manager again changes nothing, so the object holds one reference on it however
  // often it is initialized. For another one the new reference is taken before the old one goes.
  if (pMirel != memory) {
    pMirel->AddRef();
    if (memory) memory->Release();
    memory = pMirel;
  }
  TRELO_TRACE(kRwTrace, "RTSP Filter Initialized.");
  return S_OK;
}

namespace {
const char* ConnectionName(int32_t type) { return type == 1 ? "Video" : type == 2 ? "Audio" : "Video + Audio"; }
}  // namespace

HRESULT CRillwayLive555::ConnectTo(uint16_t nChannelId, stream_type_t type, IMediaFilter* pDest, uint32_t* pCookie) {
  CAnnounced a(*this);
  if (!memory) return E_MEDIA_NOT_INITIALIZED;
  if (!pDest || !pCookie) return E_POINTER;
  // 0xFFFF stands for no channel yet. The first ConnectTo or OpenChannel ties the object to its
  // channel, and the tie stays even when the call fails further on.
  if (settings.channelId == 0xFFFF) settings.channelId = nChannelId;
  else if (settings.channelId != nChannelId) return E_MEDIA_BAD_CHANNEL;
  uint32_t cookie = 0;
  // The subscription is made before SetSource because the destination is given the cookie that Add
  // hands out.
  HRESULT added = subscribers.Add(pDest, nChannelId, type, &cookie);
  HRESULT hr = added;
  if (SUCCEEDED(added)) {
    hr = pDest->SetSource(nChannelId, type, cookie, static_cast<IMediaFilter*>(this));
    if (FAILED(hr)) {
      // An element that was subscribed already keeps its working subscription.
      if (added == S_OK) subscribers.Remove(cookie);
    } else if (CSubscriber* s = subscribers.Find(cookie)) {
      // Delivery starts only after the destination accepted this object as its source.
      if (!s->delivery->StartThread()) hr = E_FAIL;
    }
  }
  if (SUCCEEDED(hr)) {
    *pCookie = cookie;
    TRELO_TRACE(kRwTrace, "RTSP Filter Connected: Channel = %d, Stream Type = %s, cookie = %u\n", int(nChannelId),
                ConnectionName(type), cookie);
  } else {
    TRELO_TRACE(kRwTrace, "Failed to connect to RTSP Filter: Channel = %d, Stream Type = %s, error code = %X\n",
                int(nChannelId), ConnectionName(type), unsigned(hr));
  }
  return hr;
}

HRESULT CRillwayLive555::Disconnect(uint32_t nCookie) {
  CAnnounced a(*this);
  CSubscriber* s = subscribers.Find(nCookie);
  if (!s) return E_MEDIA_BAD_COOKIE;
  // Delivery stops before the filter lets go of its source, and the entry leaves the list only
  // when UnsetSource succeeded.
  s->delivery->StopDelivering();
  HRESULT hr = s->filter->UnsetSource();
  if (SUCCEEDED(hr)) hr = subscribers.Remove(nCookie);
  if (SUCCEEDED(hr)) {
    TRELO_TRACE(kRwTrace, "Stream Source Disconnected: cookie = %u\n", nCookie);
    return S_OK;
  }
  TRELO_TRACE(kRwTrace, "Failed to disconnect Stream Source: cookie = %u\n", nCookie);
  return hr;
}

HRESULT CRillwayLive555::RequestData(uint32_t nCookie, uint64_t) { return subscribers.Wake(nCookie); }

HRESULT CRillwayLive555::SetChannelEventSink(IChannelEventSink* pSink) {
  CAnnounced a(*this);
  // The new reference is taken before the old one is released, so setting the same sink again
  // cannot destroy it in between. Null takes the sink away.
  if (pSink) pSink->AddRef();
  if (eventSink) eventSink->Release();
  eventSink = pSink;
  return S_OK;
}

HRESULT CRillwayLive555::OpenChannel(uint16_t channelID, BSTR connectionString, eConnectionType connectionType,
                                     int32_t bAutoReconnect, int32_t connectionTimeout, int32_t bWaitForAVSync) {
  CAnnounced a(*this);
  std::string url = connectionString ? text::Utf16ToUtf8(connectionString) : std::string();
  // An object opens one channel only: a second call fails before any setting of the first is
  // overwritten.
  if (settings.opened) return E_FAIL;
  if (settings.channelId != 0xFFFF && settings.channelId != channelID) return E_MEDIA_BAD_CHANNEL;
  settings.channelId = channelID;
  settings.url = url;
  settings.useAlternate = false;
  settings.alternateUrl = AlternateUrl(url);
  settings.connectionType = connectionType;
  settings.autoReconnect = bAutoReconnect != 0;
  settings.connectionTimeout.store(connectionTimeout);
  settings.waitForAVSync = bWaitForAVSync != 0;
  settings.opened = true;
  // The same fact as settings.opened, kept apart for WaitForChannelReady, which reads it without
  // the main lock.
  channelOpened.store(true);
  const char* typeName = connectionType == UsingUDP ? "UDP" : connectionType == UsingTCP ? "TCP" : "Auto";
  std::string shown = TraceUrl(url);
  CSessionClient* c = CSessionClient::Create(*this, authenticator.get());
  if (!c) {
    TRELO_TRACE(kRwTrace, "Failed to add channel: ID = %d, Type = %s, URL = \"%s\"\n", int(channelID), typeName,
                shown.c_str());
    return E_FAIL;
  }
  client = c;
  // The event is published before DESCRIBE goes out, so a waiter can already hold it when the
  // answers arrive.
  SetReadyEvent(c->playingEvent);
  TRELO_TRACE(kRwTrace, "Channel Added: ID = %d, Type = %s, URL = \"%s\"\n", int(channelID), typeName, shown.c_str());
  c->SendDescribe();
  return S_OK;
}

HRESULT CRillwayLive555::QueryTimestampFrequency(stream_type_t streamType, uint32_t* pFrequency) {
  if (!pFrequency) return E_POINTER;
  // The sinks belong to the event loop: read them under the main lock.
  CAnnounced a(*this);
  // Between two attempts: no sink of any type, as before the camera answers.
  if (!client && settings.opened) {
    *pFrequency = 0;
    return E_FAIL;
  }
  if (!client) return E_MEDIA_NOT_INITIALIZED;
  for (CSubscriptionSink* s : client->sinks) {
    if (s->streamType() == streamType) {
      *pFrequency = s->timestampFrequency();
      return S_OK;
    }
  }
  *pFrequency = 0;
  return E_FAIL;
}

HRESULT CRillwayLive555::WaitForChannelReady(uint32_t timeout) {
  // Between two attempts there is no client to wait on: the wait goes on with the next one.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
  // The event is fetched anew in each round, because EndAttempt takes it away and StartClient sets
  // the one of the next client. The shared pointer keeps the event alive during the wait even if
  // its client is closed.
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    std::shared_ptr<CEvent> e = ReadyEvent();
    if (e) {
      // A remaining time below zero is raised to 0, which still looks at the event once: with a
      // timeout of 0 a channel that plays already gives S_OK.
      if (e->Wait(static_cast<uint32_t>(std::max<int64_t>(left, 0)))) return S_OK;
      // The remaining time is cut to whole milliseconds, so a wait can end just before the
      // deadline; then another round follows.
      if (std::chrono::steady_clock::now() >= deadline) return S_FALSE;
    } else if (!channelOpened.load()) {
      return E_MEDIA_NOT_INITIALIZED;
    } else if (left <= 0) {
      return S_FALSE;
    } else {
      // Short naps let the next client's event be noticed within about 20 ms, and the last nap
      // does not pass the deadline.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(left, 20)));
    }
  }
}

HRESULT CRillwayLive555::SetConnectionTimeout(int32_t connectionTimeout) {
  // A session client copies the value when it is created, so one that exists already keeps the
  // timeout it started with.
  settings.connectionTimeout.store(connectionTimeout);
  return S_OK;
}

HRESULT CRillwayLive555::QueryAvailableStreamTypes(stream_type_t* pStreamType) {
  CAnnounced a(*this);
  // Between two attempts there is no client: what streams the camera has is not known then.
  if (!client) return settings.opened ? E_MEDIA_STREAMS_UNKNOWN : E_MEDIA_NOT_INITIALIZED;
  if (!client->playing) return E_MEDIA_STREAMS_UNKNOWN;
  if (!pStreamType) return E_POINTER;
  // The types are bits, so one video and one audio sink give both. Streams that are only recorded
  // are left out here, while QueryRecordedStreams counts them; other types fall to the mask.
  int32_t mask = 0;
  for (CSubscriptionSink* s : client->sinks)
    if (!s->recordOnly()) mask |= s->streamType();
  *pStreamType = static_cast<stream_type_t>(mask & (st_video | st_audio));
  return S_OK;
}

HRESULT CRillwayLive555::QueryStreamState(stream_type_t streamType, eStreamState* pState, BSTR* pCodecName) {
  // Cleared before any check, so no error return leaves the caller with an old pointer.
  if (pCodecName) *pCodecName = nullptr;
  if (!pState) return E_POINTER;
  if (streamType != st_video && streamType != st_audio) return E_INVALIDARG;
  // The name is copied while the lock is held and turned into a BSTR after it is free, so the loop
  // does not wait for the allocation.
  std::string codec;
  {
    CAnnounced a(*this);
    if (!client) return settings.opened ? E_MEDIA_STREAMS_UNKNOWN : E_MEDIA_NOT_INITIALIZED;
    if (!client->playing) return E_MEDIA_STREAMS_UNKNOWN;
    *pState = client->StreamState(streamType, &codec);
  }
  if (pCodecName && !codec.empty()) {
    *pCodecName = SysAllocString(text::Utf8ToUtf16(codec).c_str());
    if (!*pCodecName) return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CRillwayLive555::QueryRecordedStreams(stream_type_t* pStreamTypes) {
  if (!pStreamTypes) return E_POINTER;
  CAnnounced a(*this);
  if (!client) return settings.opened ? E_MEDIA_STREAMS_UNKNOWN : E_MEDIA_NOT_INITIALIZED;
  if (!client->playing) return E_MEDIA_STREAMS_UNKNOWN;
  int32_t mask = 0;
  for (CSubscriptionSink* s : client->sinks) mask |= s->streamType();
  *pStreamTypes = static_cast<stream_type_t>(mask & (st_video | st_audio));
  return S_OK;
}

HRESULT CRillwayLive555::Authenticate(const char* Username, const char* Password, uint32_t MaxStringLength) {
  CAnnounced a(*this);
  if (MaxStringLength == 0 || MaxStringLength > 128) return E_INVALIDARG;
  if (!Username || !Password) return E_INVALIDARG;
  // strnlen reads no further than the given length, so a text without a terminator is refused
  // rather than read past. A length of 8 admits up to 7 characters.
  if (strnlen(Username, MaxStringLength) >= MaxStringLength) return E_INVALIDARG;
  if (strnlen(Password, MaxStringLength) >= MaxStringLength) return E_INVALIDARG;
  // A client makes its own copy when it is created, so the new pair is used from the next attempt
  // on and the current client keeps its own.
  authenticator = std::make_unique<rtsp::Authenticator>(Username, Password);
  return S_OK;
}
