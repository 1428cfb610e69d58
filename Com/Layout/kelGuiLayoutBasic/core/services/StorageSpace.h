// The recording space the archive may use, decided at start from what is recorded, the
// free space of the folder's volume, the operator's maximum and the overwrite percentage;
// and the two small files the storage folder keeps ("rec_size", "max_size"); whether a folder
// can take recordings at all.
//
//   uint32_t gib = storage_space::CapacityGiB(recorded, freeBytes);
//   auto d = storage_space::DecideMaximum(maxRecSize, fileMax, gib, recorded + freeBytes);
#pragma once
#include <cstdint>
#include <string>

namespace storage_space {

inline constexpr uint64_t kGiB = uint64_t(1) << 30;
inline constexpr uint64_t kReserve = 268435456;  // 256 MiB kept free below the capacity

// (recorded + free - 256 MiB) in whole GiB; 0 for volumes smaller than the reserve (never
// wraps round).
uint32_t CapacityGiB(uint64_t recorded, uint64_t freeBytes);

struct MaximumDecision {
  int32_t maxRecSize = 0;     // GiB the settings show this run: the choice, else the capacity (never stored)
  uint64_t maximum = 0;       // bytes the archive keeps to: never more than the capacity
  bool tooLarge = false;      // the operator's maximum exceeds the capacity: tell them, block nothing
  bool writeMaxFile = false;  // "max_size" gets maxFileValue (the operator's choice, mirrored)
  int32_t maxFileValue = 0;
};
// maxRecSize: the setting (GiB, 0 not chosen: the capacity, measured at each start); fileMax:
// "max_size" (0 when missing), which overrides the setting when positive. total: recorded +
// free, for volumes too small to hold a whole GiB (capacity 0), where the archive then may use
// half of the volume.
MaximumDecision DecideMaximum(int32_t maxRecSize, int64_t fileMax, uint32_t capacity, uint64_t total);

// The overwrite percentage for a volume of total bytes (recorded + free): 80 below 1 TiB
// when it was 90 or more, 90 below 2 TiB when it was 95, else unchanged.
int32_t AdjustOverwritePercent(uint64_t total, int32_t percent);
// maximum x percent / 100 without overflow.
uint64_t ArchiveMaximum(uint64_t maximum, int32_t percent);

// The decimal value a size file holds; 0 when it is missing or holds none.
int64_t ReadSizeFile(const std::string& path);
// Writes the decimal value beside the file and renames it into place. false on failure.
bool WriteSizeFile(const std::string& path, int64_t value);

// A look at a recording folder's drive and at what the folder holds.
struct DriveReading {
  bool known = false;       // the drive could be measured
  uint64_t available = 0;   // bytes an operator's program may still write (df's Avail)
  uint64_t total = 0;       // the drive's size (df's 1K-blocks x 1024)
  int64_t recorded = 0;     // the folder's "rec_size"
  bool writable = true;     // a file could be made in the folder (tried only when asked)
};

// Measures the folder's drive and reads its "rec_size"; with tryWrite also makes the folder
// when it is missing and makes and removes a file in it. Blocks: a worker's call.
DriveReading ReadDrive(const std::u16string& folder, bool tryWrite);
// Whether recordings can go to a folder read with tryWrite: an absolute path whose drive could
// be measured and where a file could be made. The one test a new recording folder passes,
// chosen on the storage page or brought by a restored settings file.
inline bool TakesRecordings(const DriveReading& r) { return r.known && r.writable; }

}  // namespace storage_space
