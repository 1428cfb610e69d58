// StreamToolkit: the recording archive. Clip files are Matroska files in a
// folder per recording group (<storage>/<group start>/<id as 16 hex digits>.clp);
// the index master2.db holds the groups (binsgroupinfo), and per group its bins
// (one channel's span of clips), clips and the clips' recording-state bits.
// Times are microseconds since 1970 UTC.
#pragma once
#include <mutex>
#include <string>

#include "Com/Media/avmedia/media_common.h"

HRESULT CreateStreamToolkit(IUnknown* outer, REFIID riid, void** ppv);

// Frees what GetRange or LockRange handed out.
void FreeBins(bin_t* bins, uint32_t count);

// What an archive posts on the event hub: the storage sweep (0xB00D: active flag 1 and
// the bytes swept) and a channel's recording failing or resuming (kXEvtRecordingFault).
// It joins the hub at its first post and leaves it when closed or destroyed.
class ArchiveEventPoster {
 public:
  ArchiveEventPoster() = default;
  ArchiveEventPoster(const ArchiveEventPoster&) = delete;
  ArchiveEventPoster& operator=(const ArchiveEventPoster&) = delete;
  ~ArchiveEventPoster() { Close(); }
  // Each post's result: S_OK, or why it did not reach the hub.
  HRESULT PostSweep(uint64_t bytes);
  HRESULT PostRecordingFault(uint16_t channel, int32_t error, const std::string& storage);
  void Close();

 private:
  class Client;
  HRESULT Post(uint32_t type, const uint8_t* payload);
  std::mutex lock_;
  Client* client_ = nullptr;
};
