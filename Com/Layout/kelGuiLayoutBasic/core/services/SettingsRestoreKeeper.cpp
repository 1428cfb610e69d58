#include "Com/Layout/kelGuiLayoutBasic/core/services/SettingsRestoreKeeper.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/core/services/StorageSpace.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/data_folder.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/secrets.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/settings_fit.h"
#include "common/sqlite/CppSQLite3.h"
#include "platform/gui/text.h"
#include "platform/win/trace.h"

namespace {

constexpr char kMagic[] = "trlenv";  // with its NUL: bytes 1 to 7
constexpr size_t kDateAt = 9;
constexpr size_t kTimeAt = 21;
constexpr size_t kDigestAt = 32;
constexpr size_t kDigestSize = 32;
// A settings database without its log is a few hundred kilobytes; a file far larger is not one,
// and is refused before it is read.
constexpr off_t kLargestFile = off_t(64) << 20;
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

// A sound settings database of this program: whole, with its settings table, the live
// database's schema and nothing in it that the live one lacks (no trigger or view of someone
// else's that would run or answer inside the program once it is the live database), and an
// administrator who can log in with it.
HRESULT CheckSettingsDatabase(const std::string& path, const std::string& live, std::string* why) {
  try {
    CppSQLite3DB db;
    db.open(text::Utf8ToUtf16(path));
    auto check = db.execQuery(u"pragma integrity_check;");
    if (check.eof() || check.getUtf8Field(0) != "ok") return SettingsRestoreKeeper::kBadSettingsFile;
    check.finalize();
    if (db.execQuery(u"select 1 from sqlite_master where type = 'table' and name = 'SysEnv';").eof())
      return SettingsRestoreKeeper::kBadSettingsFile;
    struct stat st;
    // Without a live database there is nothing to compare with (never while the program runs).
    if (::stat(live.c_str(), &st) == 0) {
      CppSQLite3DB current;
      current.open(text::Utf8ToUtf16(live));
      current.setBusyTimeout(kBusyMs);
      *why = storage::SchemaMismatch(db, current);
      if (!why->empty()) {
        TRELO_TRACE(trace::kWarn, "the settings do not fit: %s", why->substr(0, 200).c_str());
        return SettingsRestoreKeeper::kSchemaDiffers;
      }
    }
    switch (storage::CheckAdministratorLogin(db)) {
      case storage::AdministratorLogin::kCan: return S_OK;
      case storage::AdministratorLogin::kPasswordUnusable: return SettingsRestoreKeeper::kAdminPasswordUnusable;
      case storage::AdministratorLogin::kNameUntypable: return SettingsRestoreKeeper::kAdminNameUntypable;
      case storage::AdministratorLogin::kNoAdministrator: break;
    }
    return SettingsRestoreKeeper::kNoAdministrator;
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kWarn, "the settings cannot be read: %s", e.errorMessage());
    return SettingsRestoreKeeper::kBadSettingsFile;
  }
}

std::u16string StorageFolderOf(CppSQLite3DB& db) {
  auto q = db.execQuery(u"select Value from SysEnv where Name = 'StorageFolder' order by iInd desc limit 1;");
  return q.eof() ? std::u16string() : q.getStringField(0);
}

// The restored settings' recording folder, when it is not the live one, passes the storage
// page's test of a new folder; one that fails gives way to the live folder in the checked
// database. S_OK, kFolderKept (`*why`: the folder refused) or kBadSettingsFile.
HRESULT KeepUsableFolder(const std::string& path, const std::string& live, std::string* why) {
  try {
    CppSQLite3DB db;
    db.open(text::Utf8ToUtf16(path));
    const std::u16string restored = StorageFolderOf(db);
    std::u16string current;
    struct stat st;
    if (::stat(live.c_str(), &st) == 0) {
      CppSQLite3DB liveDb;
      liveDb.open(text::Utf8ToUtf16(live));
      liveDb.setBusyTimeout(kBusyMs);
      current = StorageFolderOf(liveDb);
    }
    if (restored == current || storage_space::TakesRecordings(storage_space::ReadDrive(restored, true))) return S_OK;
    TRELO_TRACE(trace::kWarn, "the restored recording folder %s cannot take recordings; the current one stays",
                text::Utf16ToUtf8(restored).c_str());
    if (db.execDML(u"update SysEnv set Value = ? where Name = 'StorageFolder';", {current}) == 0)
      db.execDML(u"insert into SysEnv (Name, Value) values ('StorageFolder', ?);", {current});
    *why = text::Utf16ToUtf8(restored);
    return SettingsRestoreKeeper::kFolderKept;
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kWarn, "the restored recording folder cannot be read: %s", e.errorMessage());
    return SettingsRestoreKeeper::kBadSettingsFile;
  }
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return {};
  std::string out(real);
  std::free(real);
  return out;
}

// Opens the chosen settings file for reading, never waiting: it must be a regular file of a
// sensible size, and a link may only lead to a file in its own folder. A pipe or a device is
// refused on its type before it is opened, and the open itself does not wait either.
HRESULT OpenSettingsFile(const std::string& path, int* fd) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return SettingsRestoreKeeper::kReadFailed;
  std::string target = path;
  if (S_ISLNK(st.st_mode)) {
    target = RealPath(path);
    const std::string folder = RealPath(FolderOf(path));
    if (target.empty() || folder.empty()) return SettingsRestoreKeeper::kReadFailed;
    if (FolderOf(target) != folder) return SettingsRestoreKeeper::kLinkOutside;
    if (::lstat(target.c_str(), &st) != 0) return SettingsRestoreKeeper::kReadFailed;
  }
  if (!S_ISREG(st.st_mode)) return SettingsRestoreKeeper::kNotRegularFile;
  *fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (*fd < 0) return SettingsRestoreKeeper::kReadFailed;
  // What was opened, not what the name showed a moment before.
  HRESULT result = S_OK;
  if (::fstat(*fd, &st) != 0) result = SettingsRestoreKeeper::kReadFailed;
  else if (!S_ISREG(st.st_mode)) result = SettingsRestoreKeeper::kNotRegularFile;
  else if (st.st_size > kLargestFile) result = SettingsRestoreKeeper::kTooLarge;
  else if (static_cast<size_t>(st.st_size) <= SettingsRestoreKeeper::kHeaderSize) result = SettingsRestoreKeeper::kBadSettingsFile;
  if (result != S_OK) {
    ::close(*fd);
    *fd = -1;
  }
  return result;
}

bool ReadFully(int fd, uint8_t* data, size_t size, size_t* got) {
  *got = 0;
  while (*got < size) {
    const ssize_t n = ::read(fd, data + *got, size - *got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  return true;
}

// Copies the database after the header into `to` (a new file), piece by piece, and checks it
// against the header's digest: memory stays at one piece whatever the file holds.
HRESULT CopyBody(int from, const uint8_t* header, const std::string& to) {
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) return SettingsRestoreKeeper::kWriteFailed;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  bool hashing = digest && EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) == 1;
  HRESULT result = hashing ? S_OK : E_FAIL;
  std::vector<uint8_t> piece(1 << 16);
  off_t total = 0;
  while (result == S_OK) {
    size_t got = 0;
    if (!ReadFully(from, piece.data(), piece.size(), &got)) result = SettingsRestoreKeeper::kReadFailed;
    else if (got == 0) break;
    else if ((total += static_cast<off_t>(got)) > kLargestFile) result = SettingsRestoreKeeper::kTooLarge;  // it grew
    else if (EVP_DigestUpdate(digest.get(), piece.data(), got) != 1) result = E_FAIL;
    else if (!WriteAll(out, piece.data(), got)) result = SettingsRestoreKeeper::kWriteFailed;
  }
  uint8_t sum[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (result == S_OK && total == 0) result = SettingsRestoreKeeper::kBadSettingsFile;
  if (result == S_OK && (EVP_DigestFinal_ex(digest.get(), sum, &length) != 1 || length != kDigestSize))
    result = E_FAIL;
  if (result == S_OK && std::memcmp(sum, header + kDigestAt, kDigestSize) != 0)
    result = SettingsRestoreKeeper::kBadSettingsFile;
  if (result == S_OK && ::fsync(out) != 0) result = SettingsRestoreKeeper::kWriteFailed;
  if (::close(out) != 0 && result == S_OK) result = SettingsRestoreKeeper::kWriteFailed;
  return result;
}

bool HeaderFits(const uint8_t* header) {
  return header[0] == HeaderXor(header) && std::memcmp(header + 1, kMagic, sizeof kMagic) == 0;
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

HRESULT SettingsRestoreKeeper::Restore(const std::string& settingsFile, std::string* why) const {
  if (!ready) return E_FAIL;
  std::string detail;
  if (!why) why = &detail;
  why->clear();
  int fd = -1;
  HRESULT result = OpenSettingsFile(settingsFile, &fd);
  if (result != S_OK) {
    TRELO_TRACE(trace::kWarn, "%s refused (%d)", settingsFile.c_str(), int(result));
    return result;
  }
  uint8_t header[kHeaderSize];
  size_t got = 0;
  if (!ReadFully(fd, header, kHeaderSize, &got)) result = kReadFailed;
  else if (got != kHeaderSize || !HeaderFits(header)) result = kBadSettingsFile;
  // Checked where it will lie, under a name the host does not take; only a sound database
  // becomes the pending restore, in one rename.
  const std::string checked = restoreFolder + "/checking.db";
  ::unlink(checked.c_str());
  if (result == S_OK) result = CopyBody(fd, header, checked);
  ::close(fd);
  if (result == S_OK) result = CheckSettingsDatabase(checked, liveDatabase, why);
  if (result == S_OK) result = KeepUsableFolder(checked, liveDatabase, why);
  const bool taken = result == S_OK || result == kFolderKept;
  if (taken && ::rename(checked.c_str(), pendingRestore.c_str()) != 0) result = kWriteFailed;
  if (result != S_OK && result != kFolderKept) {
    TRELO_TRACE(trace::kWarn, "%s refused (%d)", settingsFile.c_str(), int(result));
    ::unlink(checked.c_str());
  }
  return result;
}
