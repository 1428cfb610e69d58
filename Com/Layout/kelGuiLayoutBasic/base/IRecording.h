// The recording space as the windows and pages change it: the recording folder (a change
// restarts the program), what the archive holds and may hold, and what the archive does
// when it is full (overwrite the oldest clips, or stop recording). layout::RecordingSpace
// (RecordingSpace.h) implements it over the settings and the live streams; CBase hands
// it out.
//
//   recording.SetSweepingMode(1);                      // overwrite when full
//   recording.ChangeMaxRecForSweeping(500, 95);        // sweep from 95 % of 500 GiB
//
// Contract.
// - Thread: the GUI thread, for every operation.
// - Waits: the limits reach stream control's archive at once (its own lock; it sweeps on
//   its own thread later). A folder change stores the folder and restarts the program
//   through the launcher: the process ends inside the call (a test's process end returns).
//   Nothing here waits for a camera or the disk's contents.
// - Locks: the shared database connection's lock (a folder stored), stream control's
//   archive lock; none held across calls.
// - Units: bytes unless the name says GiB.
#pragma once
#include <cstdint>

#include "platform/com/com.h"

namespace layout {

class IRecording {
 public:
  virtual ~IRecording() = default;
  // E_FAIL for null; 0 when unchanged; otherwise the program restarts.
  virtual HRESULT SetStorageFolder(const char16_t* folder) = 0;
  // 0 when the folder is the default already; otherwise the program restarts.
  virtual HRESULT UseDefaultStorageFolder() = 0;
  // E_FAIL for null; 0 when stored or unchanged.
  virtual HRESULT SetVideoExportFolder(const char16_t* folder) = 0;
  virtual HRESULT SetSnapshotFolder(const char16_t* folder) = 0;
  // The bytes the archive's index names, as the start counted them.
  virtual int64_t RecordedSize() const = 0;
  // The bytes the archive keeps to.
  virtual uint64_t ArchiveMaximumBytes() const = 0;
  // 1 overwrite the oldest clips when full, 0 stop recording.
  virtual HRESULT SetSweepingMode(int32_t mode) = 0;
  // The archive sweeps from gib × 2^30 × percent / 100 bytes on.
  virtual HRESULT ChangeMaxRecForSweeping(int32_t gib, int32_t percent) = 0;
  // Recording stops at gib × 2^30 bytes.
  virtual HRESULT ChangeMaxRecForStop(int32_t gib) = 0;
};

}  // namespace layout
