#include "Mirel.h"

#include <cinttypes>
#include <cstdio>
#include <new>

#include "platform/gui/text.h"

namespace {
void DebugOut(const std::u16string& text) {
  std::fputs(text::Utf16ToUtf8(text).c_str(), stderr);
}
}  // namespace

HRESULT CMirel::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* self = new (std::nothrow) CMirel();
  if (!self) return E_OUTOFMEMORY;
  self->AddRef();
  HRESULT hr = CoGetMalloc(1, &self->malloc_);
  if (SUCCEEDED(hr)) hr = self->QueryInterface(riid, ppv);
  self->Release();
  return hr;
}

CMirel::~CMirel() {
  if (malloc_) malloc_->Release();
}

HRESULT CMirel::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IMirel) {
    *ppv = static_cast<IMirel*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CMirel::AddRef() { return ++refs_; }

ULONG CMirel::Release() {
  ULONG left = --refs_;
  if (left == 0) {
    FinalRelease();
    delete this;
  }
  return left;
}

HRESULT CMirel::Alloc(BYTE** pMemory, uint32_t nLength, uint8_t /*nCh: accepted, the bytes stay as allocated*/) {
  if (!pMemory) return E_POINTER;
  std::lock_guard<std::mutex> hold(lock_);
  *pMemory = static_cast<BYTE*>(malloc_->Alloc(nLength));
  if (!*pMemory) return E_FAIL;
  blocks_[*pMemory] = 1;
  return S_OK;
}

HRESULT CMirel::AddRefCnt(void* pMemory) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = blocks_.find(pMemory);
  if (it == blocks_.end()) return E_FAIL;
  ++it->second;
  return S_OK;
}

HRESULT CMirel::Free(void* pMemory) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = blocks_.find(pMemory);
  if (it == blocks_.end()) return E_FAIL;
  if (--it->second == 0) {
    malloc_->Free(it->first);
    blocks_.erase(it);
  }
  return S_OK;
}

void CMirel::Sweep() {
  std::lock_guard<std::mutex> hold(lock_);
  malloc_->HeapMinimize();
}

size_t CMirel::LiveBlocks() {
  std::lock_guard<std::mutex> hold(lock_);
  return blocks_.size();
}

void CMirel::SetTrace(TraceFn fn) {
  std::lock_guard<std::mutex> hold(lock_);
  trace_ = std::move(fn);
}

// Blocks still held when the last reference goes are leaks of some holder:
// they are reported (full 64-bit addresses) and given back.
void CMirel::FinalRelease() {
  std::lock_guard<std::mutex> hold(lock_);
  if (blocks_.empty()) return;
  auto out = [this](const char* line) {
    std::u16string text = text::Utf8ToUtf16(line);
    if (trace_) trace_(text);
    else DebugOut(text);
  };
  out("CMirel::FinalRelease: Memory leak detected:\n");
  for (auto& [address, count] : blocks_) {
    char line[128];
    std::snprintf(line, sizeof line, "CMirel::FinalRelease: Address=0x%016" PRIXPTR ", Reference Count=%u\n",
                  reinterpret_cast<uintptr_t>(address), count);
    out(line);
    malloc_->Free(address);
  }
  blocks_.clear();
}
