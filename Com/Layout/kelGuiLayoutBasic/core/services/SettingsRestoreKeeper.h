// Where the settings backup and a pending settings restore live, as the host
// program finds them at its next start: in the data folder, "trelo-backup" for
// backups and "trelo-restore" for the database that replaces TreloSys.db.
//
// The settings file: a header of 256 bytes, then a copy of the settings database
// without its operation log (and with every camera password sealed). The header:
// byte 0 the XOR of bytes 1 to 255; bytes 1-7 "trlenv" and a NUL; bytes 9-19 the
// local date "YYYY-MM-DD" and bytes 21-29 the local time "hh:mm:ss" of the backup,
// each with a NUL; bytes 32-63 the SHA-256 of the database bytes after the header;
// every other byte 0.
//
//   SettingsRestoreKeeper keeper;
//   keeper.Fill(storage::DataFolder(), storage::DesktopFolder());
//   HRESULT r = keeper.Backup(storage::SystemDatabasePath(), "/home/op/Desktop/trelo_setting.env");
//   r = keeper.Restore("/home/op/Desktop/trelo_setting.env");   // 0: the host applies it at its next start
//
// Backup and Restore read and write files and the database: a worker's calls, never
// the GUI thread's. Neither touches the live settings database: a restore only leaves
// the checked database as the pending restore, written beside it and renamed into
// place, so a restore that fails half way leaves nothing pending.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/com/com.h"

struct SettingsRestoreKeeper {
  std::string applicationFolder;   // the data folder
  std::string backupFolder;        // <data>/trelo-backup
  std::string backupSettingsFile;  // <backup>/trelo_setting.env
  std::string desktopSettingsFile; // <desktop>/trelo_setting.env
  std::string restoreFolder;       // <data>/trelo-restore
  std::string pendingRestore;      // <restore>/TreloSys.db: applied by the host at its next start
  std::string liveDatabase;        // <data>/TreloSys.db
  int ready = 0;

  static constexpr size_t kHeaderSize = 256;
  // Results beyond 0 and E_FAIL (not filled).
  static constexpr HRESULT kNoDatabase = 2;          // the database to back up is missing
  static constexpr HRESULT kCopyFailed = 4311;       // the database could not be copied or prepared
  static constexpr HRESULT kReadFailed = 30;         // the settings file could not be read
  static constexpr HRESULT kWriteFailed = 29;        // the file could not be written
  static constexpr HRESULT kBadSettingsFile = 1608;  // damaged, foreign, or not a settings database
  static constexpr HRESULT kNotRegularFile = 1920;   // a pipe, a device, a folder: never read
  static constexpr HRESULT kLinkOutside = 1921;      // a link to a file in another folder
  static constexpr HRESULT kTooLarge = 223;          // far larger than any settings file
  static constexpr HRESULT kSchemaDiffers = 1629;    // tables, columns or constraints not this program's
  static constexpr HRESULT kNoAdministrator = 1317;  // no administrator could log in with it
  static constexpr HRESULT kAdminPasswordUnusable = 1318;  // the login cannot check the administrators' passwords
  static constexpr HRESULT kAdminNameUntypable = 1319;     // no administrator's name can be typed at the login
  // A success: the file is the pending restore, but its recording folder (in `*why`) cannot take
  // recordings, so the restored settings keep the current folder.
  static constexpr HRESULT kFolderKept = 267;
  static constexpr HRESULT kCancelled = 1223;        // the operator cancelled (pages only)

  // Builds the paths for the data folder and creates the three folders (0700).
  void Fill(const std::string& dataFolder, const std::string& desktopFolder);

  // Writes the settings file of `database` at `target` (written beside it, then renamed over
  // it; mode 0600). The work copy in the backup folder is removed again either way.
  HRESULT Backup(const std::string& database, const std::string& target) const;
  // Checks the settings file and makes its database the pending restore. The file must be a
  // regular file (a link only to one in its own folder) of at most a few tens of megabytes,
  // opened and read without ever waiting on a writer, one piece at a time; its header and
  // digest whole; the database inside sound, with the live database's schema (`*why` names
  // what differs: kSchemaDiffers) and an administrator who can log in as the login checks it
  // (else kNoAdministrator, kAdminPasswordUnusable, kAdminNameUntypable). A recording folder
  // other than the live one is tried as the storage page tries a new one (made, a file written
  // in it); one that cannot take recordings gives way to the live one (kFolderKept, `*why` the
  // folder). Any result but S_OK and kFolderKept leaves nothing pending.
  HRESULT Restore(const std::string& settingsFile, std::string* why = nullptr) const;
};

namespace settings_file {
// The header of a settings file holding `body`, stamped with the local time `when`.
std::vector<uint8_t> MakeHeader(const std::vector<uint8_t>& body, std::time_t when);
}  // namespace settings_file
