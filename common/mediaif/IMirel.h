// The frame-memory manager's interface: reference-counted memory blocks shared
// by every element of a channel's media graph. A sender keeps its own reference
// to a block and may drop it once the receiver's call returns; a receiver that
// keeps the bytes adds a reference (AddRefCnt) and drops it later (Free).
//
// Blocks stay valid only while the manager itself is referenced: its final
// release frees whatever is still held (and reports it as a leak).
//
// Every operation may be called from any thread (each frame's sender and receiver
// call it); it takes the manager's lock for a moment and never waits.
#pragma once
#include "platform/com/com.h"
#include "platform/com/com_object.h"

// {8C49E518-AD22-403E-A6F1-5BB30736CC2E}, coclass Mirel (component server "Mirel").
inline constexpr CLSID CLSID_Mirel{0x8C49E518, 0xAD22, 0x403E, {0xA6, 0xF1, 0x5B, 0xB3, 0x07, 0x36, 0xCC, 0x2E}};
// {33BE65D3-6CD1-4012-BAC7-9CF6EE3A19B0}
inline constexpr IID IID_IMirel{0x33BE65D3, 0x6CD1, 0x4012, {0xBA, 0xC7, 0x9C, 0xF6, 0xEE, 0x3A, 0x19, 0xB0}};

struct IMirel : IUnknown {
  // A new block of nLength bytes with reference count 1, its address stored in
  // *pMemory (null on failure: E_FAIL). The bytes are not initialised; nCh is
  // accepted and ignored.
  virtual HRESULT Alloc(BYTE** pMemory, uint32_t nLength, uint8_t nCh) = 0;
  // One more reference to a live block; E_FAIL for any other address.
  virtual HRESULT AddRefCnt(void* pMemory) = 0;
  // One reference less; the block goes back to the allocator at 0. E_FAIL (and
  // no effect) for an address that is not a live block.
  virtual HRESULT Free(void* pMemory) = 0;
  // Gives idle allocator memory back to the system.
  virtual void Sweep() = 0;
  // As Alloc, for a block that stands for memory held elsewhere (a decoder's picture
  // described rather than copied): when its count reaches 0, or the manager's final
  // release finds it still held, release(context) runs once, after the block went
  // back and outside the manager's lock, on the thread that dropped the last
  // reference. Not called when the allocation fails.
  virtual HRESULT AllocHolding(BYTE** pMemory, uint32_t nLength, void (*release)(void* context), void* context) = 0;

 protected:
  ~IMirel() = default;
};

TRELO_IID(IMirel, IID_IMirel)
