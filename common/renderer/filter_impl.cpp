#include "common/renderer/filter_impl.h"

#include "common/media/media_results.h"

HRESULT CFilterMemImpl::SetMemoryManager(IMirel* manager) {
  if (manager == memory) return S_OK;
  if (manager) manager->AddRef();
  if (memory) memory->Release();
  memory = manager;
  return S_OK;
}

void CFilterMemImpl::ReleaseMemoryManager() {
  if (memory) memory->Release();
  memory = nullptr;
}

void CFilterMemImpl::ReleaseMediaData(media_data_type_t kind, const media_data_t* data) {
  if (!data || !memory) return;
  if (kind == mdt_setup) {
    const render_setup& s = AsRenderSetup(*data);
    if (s.pData && s.nDataLength) memory->Free(s.pData);
  } else if (kind == mdt_write_payload) {
    memory->Free(data->write_payload.pData);
  }
}

CFilterMemImpl::~CFilterMemImpl() { ReleaseMemoryManager(); }

HRESULT CFilterRecvImpl::RequestUpstream(int64_t expiredPts) {
  IMediaFilter* src = source;
  if (!src) return E_MEDIA_NOT_INITIALIZED;
  return src->RequestData(cookie, static_cast<uint64_t>(expiredPts));
}

HRESULT CFilterRecvImpl::AttachSource(uint16_t channelId, stream_type_t type, uint32_t newCookie, IMediaFilter* src) {
  if (!memory) return E_MEDIA_NOT_INITIALIZED;
  if (!src) return E_INVALIDARG;
  if (source) return E_MEDIA_SOURCE_SET;
  HRESULT hr = CheckSourceType(type);
  if (FAILED(hr)) return hr;
  channel = channelId;
  streamType = type;
  src->AddRef();
  source = src;
  cookie = newCookie;
  return S_OK;
}

HRESULT CFilterRecvImpl::DetachSource() {
  if (!memory) return E_MEDIA_NOT_INITIALIZED;
  if (!source) return E_FAIL;
  HRESULT hr = CheckDetach();
  if (FAILED(hr)) return hr;
  cookie = 0;
  IMediaFilter* old = source;
  source = nullptr;
  old->Release();
  channel = 0;
  return S_OK;
}

CFilterRecvImpl::~CFilterRecvImpl() {
  if (source) source->Release();
  source = nullptr;
}
