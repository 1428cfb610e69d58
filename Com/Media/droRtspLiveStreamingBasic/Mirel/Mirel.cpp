#include "Com/Media/droRtspLiveStreamingBasic/Mirel/Mirel.h"

#include <algorithm>
#include <cinttypes>
#include <malloc.h>
#include <cstdio>
#include <new>

#include "platform/gui/text.h"
#include "platform/win/trace.h"

HRESULT CMirel::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  return com::Object<CMirel, IMirel>::CreateInstance(riid, ppv);
}

HRESULT CMirel::FinalConstruct() {
  // Frames of a megabyte and more are mapped each by itself, so their memory goes back to the
  // system when they are freed. By default the allocator raises that bound to the largest block
  // freed so far: once a broken camera's frames of megabytes came and went, such blocks were
  // carved from its heaps and their memory stayed with the process after the stream was sane.
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, int(kLargestKept)); });
  return CoGetMalloc(1, &malloc_);
}

HRESULT CMirel::Alloc(BYTE** pMemory, uint32_t nLength, uint8_t /*nCh: accepted, the bytes stay as allocated*/) {
  if (!pMemory) return E_POINTER;
  std::lock_guard<std::mutex> hold(lock_);
  uint32_t size = nLength;
  if (kept_ && keptSize_ >= nLength && nLength >= kSmallestKept) {
    *pMemory = kept_;
    size = keptSize_;
    kept_ = nullptr;
    keptSize_ = 0;
  } else {
    *pMemory = static_cast<BYTE*>(malloc_->Alloc(nLength));
  }
  if (!*pMemory) return E_FAIL;
  liveBytes_ += size;
  peakBytes_ = std::max(peakBytes_, liveBytes_);
  if (!recent_) {
    recent_ = *pMemory;
    recentBlock_ = Block{1, size};
  } else {
    blocks_[*pMemory] = Block{1, size};
  }
  return S_OK;
}

CMirel::Block* CMirel::Find(void* block) {
  if (block && block == recent_) return &recentBlock_;
  auto it = blocks_.find(block);
  return it == blocks_.end() ? nullptr : &it->second;
}

void CMirel::Erase(void* block) {
  if (block == recent_) recent_ = nullptr;
  else blocks_.erase(block);
}

void CMirel::Keep(BYTE* block, uint32_t size) {
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer finds a use after Free only in memory given back to the allocator.
  malloc_->Free(block);
  (void)size;
#else
  if (size < kSmallestKept || size > kLargestKept || (kept_ && keptSize_ >= size)) {
    malloc_->Free(block);
    return;
  }
  FreeKept();
  kept_ = block;
  keptSize_ = size;
#endif
}

void CMirel::FreeKept() {
  if (kept_) malloc_->Free(kept_);
  kept_ = nullptr;
  keptSize_ = 0;
}

HRESULT CMirel::AddRefCnt(void* pMemory) {
  std::lock_guard<std::mutex> hold(lock_);
  Block* block = Find(pMemory);
  if (!block) return E_FAIL;
  ++block->references;
  return S_OK;
}

HRESULT CMirel::AllocHolding(BYTE** pMemory, uint32_t nLength, void (*release)(void*), void* context) {
  if (!pMemory || !release) return E_POINTER;
  HRESULT hr = Alloc(pMemory, nLength, 0);
  if (FAILED(hr)) return hr;
  std::lock_guard<std::mutex> hold(lock_);
  holders_[*pMemory] = Holder{release, context};
  return S_OK;
}

bool CMirel::Released(uint32_t size) {
  liveBytes_ -= std::min<size_t>(liveBytes_, size);
  if (peakBytes_ < kTrimAfterPeak || liveBytes_ > peakBytes_ / 4) return false;
  TRELO_TRACE(trace::kInfo, "Frame memory fell from %zu MB to %zu MB: free memory goes back to the system.\n",
              peakBytes_ >> 20, liveBytes_ >> 20);
  peakBytes_ = liveBytes_;
  ++trims_;
  FreeKept();
  return true;
}

HRESULT CMirel::Free(void* pMemory) {
  Holder holder;
  bool trim = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    Block* live = Find(pMemory);
    if (!live) return E_FAIL;
    if (--live->references != 0) return S_OK;
    BYTE* block = static_cast<BYTE*>(pMemory);
    const uint32_t size = live->size;
    Erase(pMemory);
    trim = Released(size);
    auto h = holders_.find(pMemory);
    if (h == holders_.end()) {
      Keep(block, size);
    } else {
      malloc_->Free(block);
      holder = h->second;
      holders_.erase(h);
    }
  }
  // Outside the lock: giving memory back walks the whole heap.
  if (trim) malloc_->HeapMinimize();
  // What the block stood for may take locks of its own (a decoder's frame pool).
  if (holder.release) holder.release(holder.context);
  return S_OK;
}

size_t CMirel::LiveBytes() {
  std::lock_guard<std::mutex> hold(lock_);
  return liveBytes_;
}

uint64_t CMirel::Trims() {
  std::lock_guard<std::mutex> hold(lock_);
  return trims_;
}

void CMirel::Sweep() {
  std::lock_guard<std::mutex> hold(lock_);
  FreeKept();
  malloc_->HeapMinimize();
}

size_t CMirel::LiveBlocks() {
  std::lock_guard<std::mutex> hold(lock_);
  return blocks_.size() + (recent_ ? 1 : 0);
}

void CMirel::SetTrace(TraceFn fn) {
  std::lock_guard<std::mutex> hold(lock_);
  trace_ = std::move(fn);
}

// Blocks still held when the last reference goes are leaks of some holder:
// they are reported (full 64-bit addresses) and given back.
CMirel::~CMirel() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!malloc_) return;  // construction failed before the allocator was obtained
  auto out = [this](const char* line) {
    if (trace_) trace_(text::Utf8ToUtf16(line));
    else
      TRELO_TRACE(trace::kWarn, "%s", line);
  };
  if (recent_) blocks_[recent_] = recentBlock_;
  recent_ = nullptr;
  if (!blocks_.empty()) out("CMirel::FinalRelease: Memory leak detected:\n");
  FreeKept();
  for (auto& [address, block] : blocks_) {
    char line[128];
    std::snprintf(line, sizeof line, "CMirel::FinalRelease: Address=0x%016" PRIXPTR ", Reference Count=%u\n",
                  reinterpret_cast<uintptr_t>(address), block.references);
    out(line);
    malloc_->Free(address);
  }
  blocks_.clear();
  for (auto& [address, holder] : holders_) holder.release(holder.context);
  holders_.clear();
  malloc_->Release();
}
