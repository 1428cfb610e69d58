// CMirel: the frame-memory manager. Blocks come from the task allocator; the
// manager adds a reference count per block, one lock and a leak report at its
// final release.
#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "IMirel.h"

class CMirel final : public IMirel {
 public:
  // Where the leak report goes; the default is the process's trace output.
  using TraceFn = std::function<void(const std::u16string&)>;

  // Final construction: obtains the task allocator and answers riid.
  static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT Alloc(BYTE** pMemory, uint32_t nLength, uint8_t nCh) override;
  HRESULT AddRefCnt(void* pMemory) override;
  HRESULT Free(void* pMemory) override;
  void Sweep() override;

  // Number of live blocks (diagnostics and tests).
  size_t LiveBlocks();
  // Replaces the trace output of this manager's leak report.
  void SetTrace(TraceFn fn);

 private:
  CMirel() = default;
  ~CMirel();
  void FinalRelease();

  IMalloc* malloc_ = nullptr;
  std::unordered_map<void*, uint32_t> blocks_;
  std::mutex lock_;
  std::atomic<ULONG> refs_{0};
  TraceFn trace_;
};
