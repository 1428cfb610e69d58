// The cameras' addresses of the settings database, as a program outside the layout component
// asks for them (the camera-event listener of the app server): it never reads the Device table
// itself. The storage library (trelo_storage) implements it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CppSQLite3DB;

namespace storage {
// One camera's address as the settings keep it (sIp) and its channel.
struct CameraAddress {
  std::u16string address;
  int32_t channel = 0;
};
// The cameras' addresses of the settings database at `dbPath`, for a reader that keeps
// them at hand and must never wait long for a writer (the camera-event listener, on the
// app server's threads). It holds one connection of its own; a missing file is not created.
class CameraAddressReader {
 public:
  enum Result { kRead, kUnchanged, kFailed };
  // busyMs: how long one read waits for another connection's lock.
  CameraAddressReader(std::string dbPath, int busyMs);
  ~CameraAddressReader();
  CameraAddressReader(const CameraAddressReader&) = delete;
  CameraAddressReader& operator=(const CameraAddressReader&) = delete;
  // kRead and every camera's row when the database changed since the last read (the
  // first call reads); kUnchanged when nothing was committed meanwhile; kFailed (rows
  // untouched) when the database is missing, locked longer than busyMs or unreadable.
  Result ReadIfChanged(std::vector<CameraAddress>* rows);

 private:
  std::string path_;
  int busyMs_;
  std::unique_ptr<CppSQLite3DB> db_;
  uint64_t fileId_ = 0;   // device and inode the connection has open
  int64_t version_ = -1;  // data_version of the last read
  std::string lastError_;  // of the failing reads under way, traced once
};
// The channels of the cameras at `address` among `rows` (addresses compared without regard to case).
std::vector<int32_t> ChannelsAt(const std::vector<CameraAddress>& rows, std::u16string_view address);
}  // namespace storage
