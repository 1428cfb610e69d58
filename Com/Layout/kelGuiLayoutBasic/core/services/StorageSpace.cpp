#include "Com/Layout/kelGuiLayoutBasic/core/services/StorageSpace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "platform/gui/text.h"
#include "platform/net/sysload.h"

namespace storage_space {

uint32_t CapacityGiB(uint64_t recorded, uint64_t freeBytes) {
  const uint64_t total = recorded + freeBytes < recorded ? UINT64_MAX : recorded + freeBytes;
  if (total <= kReserve) return 0;
  const uint64_t gib = (total - kReserve) >> 30;
  return gib > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(gib);
}

MaximumDecision DecideMaximum(int32_t maxRecSize, int64_t fileMax, uint32_t capacity, uint64_t total) {
  MaximumDecision d;
  int64_t wanted = maxRecSize;
  if (fileMax > 0) wanted = fileMax;
  d.maxRecSize = static_cast<int32_t>(wanted > INT32_MAX ? INT32_MAX : wanted);
  if (capacity == 0) {
    // Less than a GiB to give: a GiB count says nothing here; half of the volume.
    d.maximum = total / 2;
    return d;
  }
  if (wanted > 0 && static_cast<uint64_t>(wanted) <= capacity) {
    d.maximum = static_cast<uint64_t>(wanted) * kGiB;
    if (fileMax <= 0) {
      d.writeMaxFile = true;
      d.maxFileValue = d.maxRecSize;
    }
    return d;
  }
  // No choice made: the limit follows the volume, measured again at every start and stored
  // nowhere, so a disk that others fill never turns it into a choice out of range. A choice
  // beyond what the volume holds now stays the operator's; this run keeps to the volume.
  const int32_t held = capacity > INT32_MAX ? INT32_MAX : static_cast<int32_t>(capacity);
  d.tooLarge = wanted > 0;
  if (!d.tooLarge) d.maxRecSize = held;
  d.maximum = static_cast<uint64_t>(held) * kGiB;
  return d;
}

int32_t AdjustOverwritePercent(uint64_t total, int32_t percent) {
  if (total < (uint64_t(1) << 40) && percent >= 90) return 80;
  if (total < (uint64_t(1) << 41) && percent == 95) return 90;
  return percent;
}

uint64_t ArchiveMaximum(uint64_t maximum, int32_t percent) {
  if (percent <= 0) return 0;
  const unsigned __int128 product = static_cast<unsigned __int128>(maximum) * static_cast<uint32_t>(percent);
  const unsigned __int128 result = product / 100;
  return result > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(result);
}

int64_t ReadSizeFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return 0;
  char buf[32] = {};
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(buf, &end, 10);
  if (end == buf || errno == ERANGE) return 0;
  return v;
}

bool WriteSizeFile(const std::string& path, int64_t value) {
  const std::string temp = path + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "w");
  if (!f) return false;
  const bool wrote = std::fprintf(f, "%lld", static_cast<long long>(value)) > 0;
  const bool closed = std::fclose(f) == 0;
  if (!wrote || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

DriveReading ReadDrive(const std::u16string& folder, bool tryWrite) {
  DriveReading r;
  const std::string path = text::Utf16ToUtf8(folder);
  if (path.empty() || path.front() != '/') {
    r.writable = false;
    return r;
  }
  if (tryWrite) {
    CreateDirectoryPath(folder.c_str());
    // Only a file really made there shows that recordings can go there (a read-only mount,
    // a folder of another user, a full quota all let a permission check pass).
    const std::string probe = path + "/.trelo-write-test";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    r.writable = fd >= 0;
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
    }
  }
  net::VolumeSpace volume;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && net::ReadVolumeSpace(path, &volume)) {
    r.known = true;
    r.available = volume.free_to_caller_bytes;
    r.total = volume.total_bytes;
  }
  r.recorded = ReadSizeFile(path + "/rec_size");
  return r;
}

}  // namespace storage_space
