// The recording space the archive may use, decided at start from what is recorded, the
// free space of the folder's volume, the operator's maximum and the overwrite percentage;
// and the two small files the storage folder keeps ("rec_size", "max_size").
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

}  // namespace storage_space
