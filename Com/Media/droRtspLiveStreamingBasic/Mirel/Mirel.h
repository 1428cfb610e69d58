// CMirel: the frame-memory manager. Blocks come from the task allocator; the
// manager adds a reference count per block, one lock and a leak report at its
// final release. The last block given back is kept for the next Alloc it fits:
// a stream allocates one block a frame and gives it back soon after, and the
// allocator's path for blocks that size costs more than the frame's own work.
// When the bytes of the live blocks fell to a quarter of a peak of at least
// kTrimAfterPeak (a broken camera's huge frames filled the queues, then the
// stream became sane again), the free memory goes back to the system at once:
// the allocator would keep it for the process's life.
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/mediaif/IMirel.h"
#include "platform/com/com_object.h"


class CMirel final : public com::Object<CMirel, IMirel> {
 public:
  // Where the leak report goes; the default is the process's trace output.
  using TraceFn = std::function<void(const std::u16string&)>;

  // A new manager asked for riid (stand-alone only: `outer` must be null).
  static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv);
  static HRESULT CreateInstance(REFIID riid, void** ppv) { return CreateInstance(nullptr, riid, ppv); }
  // Final construction: obtains the task allocator.
  HRESULT FinalConstruct();

  HRESULT Alloc(BYTE** pMemory, uint32_t nLength, uint8_t nCh) override;
  HRESULT AddRefCnt(void* pMemory) override;
  HRESULT Free(void* pMemory) override;
  void Sweep() override;
  HRESULT AllocHolding(BYTE** pMemory, uint32_t nLength, void (*release)(void*), void* context) override;

  // Number of live blocks (diagnostics and tests); a kept block is not live.
  size_t LiveBlocks();
  // A block given back is kept for reuse only between these sizes (smaller ones come from the
  // allocator's quick lists anyway, and sound would take the pictures' block); Sweep lets it go.
  static constexpr uint32_t kSmallestKept = 4096;
  static constexpr uint32_t kLargestKept = 1u << 20;
  static constexpr size_t kTrimAfterPeak = 16u << 20;
  // Bytes of the live blocks now (diagnostics and tests), and how often free memory was given back.
  size_t LiveBytes();
  uint64_t Trims();
  // Replaces the trace output of this manager's leak report.
  void SetTrace(TraceFn fn);

  ~CMirel() override;  // reports and frees the blocks still held

 private:
  IMalloc* malloc_ = nullptr;
  struct Holder {
    void (*release)(void*) = nullptr;
    void* context = nullptr;
  };
  struct Block {
    uint32_t references = 0;
    uint32_t size = 0;  // what was asked of the allocator: what the block can hold
  };
  std::unordered_map<void*, Block> blocks_;
  // The block allocated last, while it lives, is held here rather than in the table: a stream
  // gives its frame's block back before it allocates the next, and the table's buckets and
  // nodes are memory more its way would touch each frame.
  BYTE* recent_ = nullptr;
  Block recentBlock_;
  Block* Find(void* block);  // under lock_; null for an address that is not a live block
  void Erase(void* block);   // under lock_; the block is live
  // The block given back last (the largest when several were), for the next Alloc it fits.
  BYTE* kept_ = nullptr;
  uint32_t keptSize_ = 0;
  void Keep(BYTE* block, uint32_t size);  // under lock_
  void FreeKept();                         // under lock_
  // The blocks that stand for memory held elsewhere, and what gives it back.
  std::unordered_map<void*, Holder> holders_;
  std::mutex lock_;
  TraceFn trace_;
  size_t liveBytes_ = 0;  // under lock_
  size_t peakBytes_ = 0;  // since the last time free memory was given back
  uint64_t trims_ = 0;
  // Under lock_: the block of `size` bytes is no longer live; true when the memory is to be trimmed.
  bool Released(uint32_t size);
};
