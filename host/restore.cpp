#include "host/restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/fs/files.h"
#include "platform/win/trace.h"

namespace host {

namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

RestorePaths MakeRestorePaths(const std::string& data_folder) {
  RestorePaths p;
  p.data_folder = data_folder;
  p.backup_folder = data_folder + "/trelo-backup";
  p.restore_folder = data_folder + "/trelo-restore";
  p.pending = p.restore_folder + "/TreloSys.db";
  p.live = data_folder + "/TreloSys.db";
  for (const std::string* dir : {&p.data_folder, &p.backup_folder, &p.restore_folder}) {
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    if (ec) TRELO_TRACE(trace::kWarn, "cannot create %s: %s", dir->c_str(), ec.message().c_str());
  }
  return p;
}

RestoreResult ApplyPendingSettingsRestore(const RestorePaths& paths) {
  if (!IsRegularFile(paths.pending)) return RestoreResult::kNothingPending;

  std::string backup;
  if (Exists(paths.live)) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    int rc = -1;
    // Two restores within one second must not share a backup name.
    for (int n = 0; n < 100 && rc != 0; ++n) {
      backup = paths.data_folder + "/TreloSys-" + stamp + (n ? "-" + std::to_string(n) : "") + ".db";
      rc = fsx::RenameNoReplace(paths.live, backup) ? 0 : -1;
      if (rc != 0 && errno != EEXIST) break;
    }
    if (rc != 0) {
      TRELO_TRACE(trace::kError, "settings restore not applied, cannot keep the current database as %s: %s",
                  backup.c_str(), std::strerror(errno));
      return RestoreResult::kBackupFailed;
    }
    TRELO_TRACE(trace::kInfo, "previous settings kept as %s", backup.c_str());
  }
  if (!fsx::RenameNoReplace(paths.pending, paths.live)) {
    TRELO_TRACE(trace::kError, "cannot move the restored settings into place: %s", std::strerror(errno));
    // Put the previous database back rather than start on the empty seed.
    if (!backup.empty() && !fsx::RenameNoReplace(backup, paths.live))
      TRELO_TRACE(trace::kError, "the previous settings stay in %s", backup.c_str());
    return RestoreResult::kMoveFailed;
  }
  TRELO_TRACE(trace::kInfo, "restored settings applied");
  return RestoreResult::kApplied;
}

}  // namespace host
