// A small framework for a downstream element that receives frames from exactly
// one source: CFilterImpl implements IMediaFilter over a concrete class T that
// supplies the checks and the receiving, and CSyncFilterImpl implements
// ISyncFilter. Every IMediaFilter slot runs under T's object lock (T::Lock()).
#pragma once
#include <mutex>

#include "common/mediafilter/imediafilter.h"
#include "common/renderer/irenderer.h"

// Holds the channel's memory manager; shared (virtually) by the parts below.
class CFilterMemImpl {
 public:
  virtual HRESULT SetMemoryManager(IMirel* memory);
  virtual void ReleaseMemoryManager();
  // Gives a record's frame memory back: a set-up block only when both its
  // pointer and its length are set, a payload's block always.
  virtual void ReleaseMediaData(media_data_type_t kind, const media_data_t* data);
  virtual ~CFilterMemImpl();

  uint16_t channel = 0;
  IMirel* memory = nullptr;
};

// Stands for "no dispatch interface" in CFilterImpl's second argument.
class CFilterNoDispImpl : public virtual CFilterMemImpl {
 public:
  ~CFilterNoDispImpl() override = default;
};

// The receiving side of one connection.
class CFilterRecvImpl : public virtual CFilterMemImpl {
 public:
  // Asks the source for data: the renderer's back channel to its decoder.
  virtual HRESULT RequestUpstream(int64_t expiredPts);
  virtual HRESULT AttachSource(uint16_t channelId, stream_type_t type, uint32_t cookie, IMediaFilter* src);
  virtual HRESULT DetachSource();
  virtual HRESULT OnMediaData(stream_type_t type, media_data_type_t kind, media_data_t data) = 0;
  virtual HRESULT CheckSourceType(stream_type_t type) = 0;
  virtual HRESULT CheckDetach() = 0;
  ~CFilterRecvImpl() override;

  int32_t streamType = 0;
  IMediaFilter* source = nullptr;
  uint32_t cookie = 0;
};

template <class T, class Disp = CFilterNoDispImpl, class Recv = CFilterRecvImpl>
class CFilterImpl : public IMediaFilter, public Disp, public Recv {
 public:
  HRESULT Initialize(IMirel* pMirel) override {
    std::lock_guard g(Self().Lock());
    OnInitialize(pMirel);
    return S_OK;
  }
  HRESULT ConnectTo(uint16_t, stream_type_t, IMediaFilter*, uint32_t*) override { return E_NOTIMPL; }
  HRESULT Disconnect(uint32_t) override { return E_NOTIMPL; }
  HRESULT SetSource(uint16_t nChannelId, stream_type_t type, uint32_t nCookie, IMediaFilter* pSrc) override {
    std::lock_guard g(Self().Lock());
    return this->AttachSource(nChannelId, type, nCookie, pSrc);
  }
  HRESULT UnsetSource() override {
    std::lock_guard g(Self().Lock());
    return this->DetachSource();
  }
  HRESULT RequestData(uint32_t, uint64_t) override { return E_NOTIMPL; }
  HRESULT OnMediaEvent(stream_type_t stype, media_data_type_t mdtype, media_data_t data) override {
    std::lock_guard g(Self().Lock());
    return this->OnMediaData(stype, mdtype, data);
  }
  virtual void OnInitialize(IMirel* pMirel) = 0;

 private:
  T& Self() { return static_cast<T&>(*this); }
};

template <class T>
class CSyncFilterImpl : public ISyncFilter {
 public:
  HRESULT SetMasterClock(IClock* pClock) override {
    std::lock_guard g(static_cast<T&>(*this).Lock());
    return SetMasterClockImpl(pClock);
  }
  virtual HRESULT SetMasterClockImpl(IClock* pClock) = 0;
  virtual ~CSyncFilterImpl() = default;
};
