#include "Com/Layout/kelGuiLayoutBasic/core/SettingsRestoreKeeper.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/storage/data_folder.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/secrets.h"
#include "common/sqlite/CppSQLite3.h"
#include "platform/gui/text.h"
#include "platform/win/trace.h"

namespace {

constexpr char kMagic[] = "trlenv";  // with its NUL: bytes 1 to 7
constexpr size_t kDateAt = 9;
constexpr size_t kTimeAt = 21;
constexpr size_t kDigestAt = 32;
constexpr size_t kDigestSize = 32;
// A settings database without its log is small; a file far larger is not one.
constexpr off_t kLargestFile = off_t(512) << 20;
constexpr int kBusyMs = 60000;

bool Sha256(const uint8_t* data, size_t size, uint8_t out[kDigestSize]) {
  unsigned int length = 0;
  return EVP_Digest(data, size, out, &length, EVP_sha256(), nullptr) == 1 && length == kDigestSize;
}

uint8_t HeaderXor(const uint8_t* header) {
  uint8_t x = 0;
  for (size_t i = 1; i < SettingsRestoreKeeper::kHeaderSize; ++i) x ^= header[i];
  return x;
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>* out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kLargestFile;
  if (ok) {
    out->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (ok && done < out->size()) {
      const ssize_t n = ::read(fd, out->data() + done, out->size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  return ok;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Writes the pieces into a new file beside `target` and renames it over `target` once it is
// complete and on the disk, so `target` is either the old file or the whole new one.
bool WriteBeside(const std::string& target, std::initializer_list<const std::vector<uint8_t>*> pieces) {
  std::string temp = target + ".partial-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0;
  for (const auto* piece : pieces) ok = ok && WriteAll(fd, piece->data(), piece->size());
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// The copy a backup carries: no log rows, and no camera password in the clear (a row an older
// version wrote unsealed is sealed here). False when the copy cannot be made so.
bool PrepareCopy(const std::string& copy) {
  try {
    CppSQLite3DB db;
    db.open(text::Utf8ToUtf16(copy));
    db.setBusyTimeout(kBusyMs);
    db.execDML(u"delete from [Log];");
    std::vector<std::pair<int64_t, std::u16string>> clear;
    for (auto q = db.execQuery(u"select iInd, sLoginPwd from Device;"); !q.eof(); q.nextRow()) {
      std::u16string stored = q.getStringField(1);
      if (!stored.empty() && !storage::IsSealedCameraPassword(stored)) clear.emplace_back(q.getInt64Field(0), stored);
    }
    for (const auto& [row, password] : clear) {
      const auto sealed = storage::SealCameraPassword(password);
      if (!sealed) return false;
      db.execDML(u"update Device set sLoginPwd = ? where iInd = ?;", {*sealed, row});
    }
    // The freed pages would still hold the log's and the passwords' old bytes.
    db.execDML(u"vacuum;");
    db.close();
    return true;
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kError, "the copy could not be prepared: %s", e.errorMessage());
    return false;
  }
}

// The objects of a database's schema: "type name" of tables and indexes, and views with their
// statement (a view is what readers trust to name its columns).
std::vector<std::string> SchemaOf(CppSQLite3DB& db) {
  std::vector<std::string> objects;
  for (auto q = db.execQuery(u"select type, name, sql from sqlite_master order by type, name;"); !q.eof(); q.nextRow()) {
    std::string object = q.getUtf8Field(0) + " " + q.getUtf8Field(1);
    if (q.getUtf8Field(0) == "view" || q.getUtf8Field(0) == "trigger") object += " " + q.getUtf8Field(2);
    objects.push_back(std::move(object));
  }
  return objects;
}

// A sound settings database of this program: whole, with its settings table, and nothing in
// its schema that the live database does not have (no trigger or view of someone else's that
// would run or answer inside the program once it is the live database).
bool IsSettingsDatabase(const std::string& path, const std::string& live) {
  try {
    CppSQLite3DB db;
    db.open(text::Utf8ToUtf16(path));
    auto check = db.execQuery(u"pragma integrity_check;");
    if (check.eof() || check.getUtf8Field(0) != "ok") return false;
    check.finalize();
    const std::vector<std::string> objects = SchemaOf(db);
    if (std::find(objects.begin(), objects.end(), "table SysEnv") == objects.end()) return false;
    struct stat st;
    if (::stat(live.c_str(), &st) != 0) return true;  // nothing to compare with (never while the program runs)
    CppSQLite3DB current;
    current.open(text::Utf8ToUtf16(live));
    current.setBusyTimeout(kBusyMs);
    const std::vector<std::string> known = SchemaOf(current);
    for (const std::string& object : objects) {
      if (object.rfind("trigger ", 0) == 0) return false;
      if (std::find(known.begin(), known.end(), object) == known.end()) {
        TRELO_TRACE(trace::kWarn, "unknown schema object %s", object.substr(0, 80).c_str());
        return false;
      }
    }
    return true;
  } catch (const CppSQLite3Exception&) {
    return false;
  }
}

}  // namespace

namespace settings_file {

std::vector<uint8_t> MakeHeader(const std::vector<uint8_t>& body, std::time_t when) {
  std::vector<uint8_t> h(SettingsRestoreKeeper::kHeaderSize, 0);
  std::memcpy(h.data() + 1, kMagic, sizeof kMagic);
  std::tm local{};
  localtime_r(&when, &local);
  char date[40], time[40];  // room for any int, though a calendar's fields fill 10 and 8
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  std::memcpy(h.data() + kDateAt, date, 10);
  std::memcpy(h.data() + kTimeAt, time, 8);
  Sha256(body.data(), body.size(), h.data() + kDigestAt);
  h[0] = HeaderXor(h.data());
  return h;
}

bool IsWhole(const std::vector<uint8_t>& file) {
  const size_t headerSize = SettingsRestoreKeeper::kHeaderSize;
  if (file.size() <= headerSize) return false;
  if (file[0] != HeaderXor(file.data())) return false;
  if (std::memcmp(file.data() + 1, kMagic, sizeof kMagic) != 0) return false;
  uint8_t digest[kDigestSize];
  if (!Sha256(file.data() + headerSize, file.size() - headerSize, digest)) return false;
  return std::memcmp(digest, file.data() + kDigestAt, kDigestSize) == 0;
}

}  // namespace settings_file

void SettingsRestoreKeeper::Fill(const std::string& dataFolder, const std::string& desktopFolder) {
  applicationFolder = dataFolder;
  backupFolder = dataFolder + "/trelo-backup";
  backupSettingsFile = backupFolder + "/trelo_setting.env";
  desktopSettingsFile = desktopFolder + "/trelo_setting.env";
  restoreFolder = dataFolder + "/trelo-restore";
  pendingRestore = restoreFolder + "/" + storage::kSystemDbName;
  liveDatabase = dataFolder + "/" + storage::kSystemDbName;
  for (const std::string* folder : {&applicationFolder, &backupFolder, &restoreFolder}) ::mkdir(folder->c_str(), 0700);
  ready = 1;
}

HRESULT SettingsRestoreKeeper::Backup(const std::string& database, const std::string& target) const {
  if (!ready) return E_FAIL;
  struct stat st;
  if (::stat(database.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kNoDatabase;
  // A consistent copy even while the program writes: SQLite copies it within one read.
  const std::string copy = backupFolder + "/" + storage::kSystemDbName;
  ::unlink(copy.c_str());
  HRESULT result = S_OK;
  try {
    CppSQLite3DB live;
    live.open(text::Utf8ToUtf16(database));
    live.setBusyTimeout(kBusyMs);
    live.execDML(u"vacuum into ?;", {text::Utf8ToUtf16(copy)});
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kError, "%s could not be copied: %s", database.c_str(), e.errorMessage());
    result = kCopyFailed;
  }
  std::vector<uint8_t> body;
  if (result == S_OK && !PrepareCopy(copy)) result = kCopyFailed;
  if (result == S_OK && (!ReadWhole(copy, &body) || body.empty())) result = kReadFailed;
  ::unlink(copy.c_str());
  if (result != S_OK) return result;
  const std::vector<uint8_t> header = settings_file::MakeHeader(body, std::time(nullptr));
  if (!WriteBeside(target, {&header, &body})) {
    TRELO_TRACE(trace::kError, "%s could not be written: %s", target.c_str(), std::strerror(errno));
    return kWriteFailed;
  }
  return S_OK;
}

HRESULT SettingsRestoreKeeper::Restore(const std::string& settingsFile) const {
  if (!ready) return E_FAIL;
  std::vector<uint8_t> file;
  if (!ReadWhole(settingsFile, &file)) return kReadFailed;
  if (!settings_file::IsWhole(file)) {
    TRELO_TRACE(trace::kWarn, "%s is not a whole settings file", settingsFile.c_str());
    return kBadSettingsFile;
  }
  // Checked where it will lie, under a name the host does not take; only a sound database
  // becomes the pending restore, in one rename.
  const std::vector<uint8_t> body(file.begin() + kHeaderSize, file.end());
  const std::string checked = restoreFolder + "/checking.db";
  ::unlink(checked.c_str());
  if (!WriteBeside(checked, {&body})) return kWriteFailed;
  if (!IsSettingsDatabase(checked, liveDatabase)) {
    TRELO_TRACE(trace::kWarn, "%s holds no settings database", settingsFile.c_str());
    ::unlink(checked.c_str());
    return kBadSettingsFile;
  }
  if (::rename(checked.c_str(), pendingRestore.c_str()) != 0) {
    ::unlink(checked.c_str());
    return kWriteFailed;
  }
  return S_OK;
}
