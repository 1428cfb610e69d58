// Holders of memory-manager blocks: a plain block, a block with a presentation
// time, and a frame that can deliver itself downstream. Each holder keeps one
// reference on its manager and one on its block, so the block outlives the
// sender's own reference.
#pragma once
#include <cstdint>

#include "common/mediafilter/imediafilter.h"

class CMirelMemory {
 public:
  explicit CMirelMemory(IMirel* memory);
  CMirelMemory(const CMirelMemory&) = delete;
  CMirelMemory& operator=(const CMirelMemory&) = delete;

  virtual int32_t GetKind() const { return 0; }
  virtual const char16_t* GetName() const { return u"Mirel Memory"; }
  virtual ~CMirelMemory();
  // Gives the block back to the manager and empties the holder.
  virtual void ReleaseData();

  // Takes a reference on `data` of `manager`, after giving back the current block.
  void Attach(IMirel* manager, void* data, uint32_t length);

  void* data = nullptr;
  uint32_t length = 0;
  IMirel* memory = nullptr;

 protected:
  void SwitchManager(IMirel* manager);
};

class CSynchronizedData : public CMirelMemory {
 public:
  using CMirelMemory::CMirelMemory;
  const char16_t* GetName() const override { return u"Synchronized Data"; }
  // Sends the item to a downstream element as its media event.
  virtual HRESULT Deliver(stream_type_t stype, IMediaFilter* filter) = 0;

  int64_t pts = 0;
};

class CFrame : public CSynchronizedData {
 public:
  explicit CFrame(IMirel* memory) : CSynchronizedData(memory) {}
  // Same manager and block, one more reference on each.
  CFrame(const CFrame& other);
  // From a received write_payload record: one more reference on its block.
  CFrame(IMirel* memory, const media_data_t& payload);

  int32_t GetKind() const override { return 1; }
  const char16_t* GetName() const override { return u"Frame"; }
  HRESULT Deliver(stream_type_t stype, IMediaFilter* filter) override;

  int32_t frameType = 0;
};
