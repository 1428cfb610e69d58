#include "common/reszip/ResZip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <json/json.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/win/trace.h"

namespace reszip {
namespace {

constexpr uLong kFolderAttribute = 0x10;
constexpr char kDescriptionName[] = "FltInfo.json";
// Far above any description; a larger file is not read whole into memory.
constexpr std::uintmax_t kDescriptionMaxBytes = 1u << 20;

// Whether a write must reach the disk before it counts as done. Unpacked files are a
// cache of what the program carries: they are checked on use and unpacked again, so
// they never wait for the disk (a busy recording disk held the start for seconds).
enum class Durability { kCache, kDurable };

void Trace(const char* what, const std::string& name) { TRELO_TRACE(trace::kWarn, "%s: %s", what, name.c_str()); }

bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Writes into a temporary file beside `path` through `fill`, then renames it over `path`.
template <class Fill>
bool WriteBeside(const std::string& path, Durability durability, Fill fill) {
  std::string temp = path + ".tmp-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = fill(fd);
  if (durability == Durability::kDurable) ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::fchmodat(AT_FDCWD, temp.c_str(), 0644, 0) == 0 && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool CreateFolders(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return std::filesystem::is_directory(dir, ec);
}

// Extracts the current entry into `target`; false on a read, check or write failure.
bool ExtractCurrent(unzFile zf, const std::string& target) {
  if (unzOpenCurrentFile(zf) != UNZ_OK) return false;
  std::vector<uint8_t> buf(64 * 1024);
  bool read_ok = true;
  const bool written = WriteBeside(target, Durability::kCache, [&](int fd) {
    for (;;) {
      const int n = unzReadCurrentFile(zf, buf.data(), static_cast<unsigned>(buf.size()));
      if (n == 0) return true;
      if (n < 0) {
        read_ok = false;
        return false;
      }
      if (!WriteAll(fd, buf.data(), static_cast<size_t>(n))) return false;
    }
  });
  // Closing reports a CRC mismatch once the whole entry has been read.
  const bool crc_ok = unzCloseCurrentFile(zf) == UNZ_OK;
  if (written && !crc_ok) ::unlink(target.c_str());
  return written && read_ok && crc_ok;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const void* data, size_t size) {
  return WriteBeside(path, Durability::kDurable,
                     [&](int fd) { return WriteAll(fd, static_cast<const uint8_t*>(data), size); });
}

bool IsSafeEntryName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  if (name.find("..") != std::string::npos) return false;
  if (name.find('\0') != std::string::npos) return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter is absolute too
  return true;
}

namespace {

// Extracts the entry under the reader's cursor; false when it cannot be read, is
// refused or is not written.
bool ExtractEntry(unzFile zf, const std::string& folder) {
  unz_file_info64 info;
  char name_buf[1024];
  if (unzGetCurrentFileInfo64(zf, &info, name_buf, sizeof name_buf, nullptr, 0, nullptr, 0) != UNZ_OK ||
      info.size_filename >= sizeof name_buf)
    return false;
  const std::string name(name_buf, info.size_filename);
  if (!IsSafeEntryName(name)) {
    Trace("entry refused", name);
    return false;
  }
  const std::filesystem::path target = std::filesystem::path(folder) / name;
  // Zips made on Windows mark folders by the attribute alone.
  if (name.back() == '/' || (info.external_fa & kFolderAttribute) != 0) return CreateFolders(target);
  if (!CreateFolders(target.parent_path()) || !ExtractCurrent(zf, target.string())) {
    Trace("entry not extracted", name);
    return false;
  }
  return true;
}

}  // namespace

bool UnzipInto(const std::string& zip_path, const std::string& folder) {
  if (!CreateFolders(folder)) return false;
  unzFile zf = unzOpen64(zip_path.c_str());
  if (!zf) {
    Trace("cannot open archive", zip_path);
    return false;
  }
  bool ok = true;
  // The description is what says the folder is unpacked: it comes last, so a program
  // ended half-way leaves none and the next start unpacks again.
  bool has_description = false;
  unz64_file_pos description{};
  int rc = unzGoToFirstFile(zf);
  for (; rc == UNZ_OK; rc = unzGoToNextFile(zf)) {
    char name_buf[sizeof kDescriptionName + 1];
    unz_file_info64 info;
    if (!has_description &&
        unzGetCurrentFileInfo64(zf, &info, name_buf, sizeof name_buf, nullptr, 0, nullptr, 0) == UNZ_OK &&
        info.size_filename == sizeof kDescriptionName - 1 &&
        std::string_view(name_buf, info.size_filename) == kDescriptionName &&
        unzGetFilePos64(zf, &description) == UNZ_OK) {
      has_description = true;
      continue;
    }
    if (!ExtractEntry(zf, folder)) ok = false;
  }
  if (rc != UNZ_END_OF_LIST_OF_FILE) ok = false;
  if (has_description && (unzGoToFilePos64(zf, &description) != UNZ_OK || !ExtractEntry(zf, folder))) ok = false;
  unzClose(zf);
  return ok;
}

namespace {

// The archive the program carries, as a file minizip can read; a cache, never forced to the disk.
bool WriteArchiveCopy(const EmbeddedZip& zip, const std::string& path) {
  return WriteBeside(path, Durability::kCache, [&](int fd) { return WriteAll(fd, zip.data, zip.size); });
}

}  // namespace

bool UnpackResourceZip(const EmbeddedZip& zip, const std::string& folder) {
  if (!zip.data || zip.size == 0 || !CreateFolders(folder)) return false;
  const std::string res = folder + "/res.zip";
  if (!WriteArchiveCopy(zip, res)) {
    Trace("cannot write", res);
    return false;
  }
  if (!UnzipInto(res, folder)) return false;
  ::unlink(res.c_str());
  return true;
}

bool DescriptionIsWhole(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) > kDescriptionMaxBytes || ec)
    return false;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string bytes = text.str();
  Json::CharReaderBuilder builder;
  builder["failIfExtra"] = true;  // a tail of zeros after a good start is damage too
  builder["rejectDupKeys"] = false;
  Json::Value root;
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  return reader->parse(bytes.data(), bytes.data() + bytes.size(), &root, &errors) && root.isObject();
}

namespace {

// The description the archive carries, read through a copy of the archive beside the folder
// (minizip reads files); the copy goes again at once.
bool PackedDescription(const EmbeddedZip& zip, const std::string& folder, std::string* out) {
  if (!zip.data || zip.size == 0) return false;
  const std::string res = folder + "/res.zip";
  if (!WriteArchiveCopy(zip, res)) return false;
  bool ok = false;
  if (unzFile zf = unzOpen64(res.c_str())) {
    if (unzLocateFile(zf, kDescriptionName, 1) == UNZ_OK && unzOpenCurrentFile(zf) == UNZ_OK) {
      std::vector<char> buf(64 * 1024);
      ok = true;
      for (;;) {
        const int n = unzReadCurrentFile(zf, buf.data(), static_cast<unsigned>(buf.size()));
        if (n == 0) break;
        if (n < 0) {
          ok = false;
          break;
        }
        out->append(buf.data(), static_cast<size_t>(n));
      }
      if (unzCloseCurrentFile(zf) != UNZ_OK) ok = false;
    }
    unzClose(zf);
  }
  ::unlink(res.c_str());
  return ok;
}

// What a power loss may leave of the description an unpack wrote without waiting for the disk:
// nothing, zeros, or a first part of it (a tail of zeros after it or not). Anything else in its
// place (the operator's own, good or bad) is not the unpack's to replace.
bool LeftByAnInterruptedUnpack(const std::string& path, const std::string& packed) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > packed.size()) return false;
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<size_t>(size), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return false;
  const size_t end = bytes.find_last_not_of('\0');
  const size_t kept = end == std::string::npos ? 0 : end + 1;
  if (kept == packed.size() && kept == bytes.size()) return false;  // the packed one, whole
  return packed.compare(0, kept, bytes, 0, kept) == 0;
}

}  // namespace

bool DescriptionIsThere(const EmbeddedZip& zip, const std::string& folder) {
  const std::string path = folder + "/" + kDescriptionName;
  if (DescriptionIsWhole(path)) return true;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::string packed;
  return !PackedDescription(zip, folder, &packed) || !LeftByAnInterruptedUnpack(path, packed);
}

bool ExtractFltInfo(const EmbeddedZip& zip, const std::string& folder, std::string* description_path) {
  const std::string path = folder + "/FltInfo.json";
  if (description_path) *description_path = path;
  if (DescriptionIsThere(zip, folder)) return true;
  UnpackResourceZip(zip, folder);
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace reszip
