/*
 * Judges whether the settings database and the registry hives can be used at a start, and carries
 * out what is done about them: setting aside, restoring, registering again, daily copies.
 * CheckSettingsDatabase gives the verdict the rest builds on; a start check reads little, and
 * CheckWholeSettingsAside later reads everything from a copy. The two share one piece of state on
 * disk, the note beside the database: while it exists, FindDamagedSettings turns a start check
 * into a whole one. Repairs free the live name first and then fill it, since the renames here
 * refuse to replace a file. File names carry the time, which is how backups are found, ordered and
 * pruned.
 */
#include "host/settings_check.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/sqlite/CppSQLite3.h"
#include "platform/fs/files.h"
#include "platform/gui/text.h"
#include "platform/ipc/ipc.h"
#include "platform/registry/registry.h"
#include "platform/win/run_aside.h"
#include "platform/win/trace.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// The tables without which nobody can log in or see a camera.
constexpr const char16_t* kNeededTables[] = {u"SysEnv", u"User", u"UserGroup", u"Device", u"DevGroup", u"Log",
                                             u"LogType"};
// Also the beginning of the two prefixes below, so a test for this one matches automatic and
// damaged files too; SettingsBackups has to tell them apart.
constexpr const char* kBackupPrefix = "TreloSys-";
constexpr const char* kAutomaticPrefix = "TreloSys-auto-";
constexpr const char* kDamagedPrefix = "TreloSys-damaged-";
constexpr const char* kRegistrar = "trelo-regsvr";

// Local time at a fixed width, such as "20240305-140709". StampOf must be able to read it back, so
// the format here and the scan there change together.
std::string Stamp(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return stamp;
}

// The time written in "<prefix>YYYYMMDD-HHMMSS[-n].db", or 0.
std::time_t StampOf(const std::string& name, const std::string& prefix) {
  // rfind with position 0 can match at the start of the name only.
  if (name.rfind(prefix, 0) != 0) return 0;
  std::tm t{};
  // All six numbers must be read or the name counts as having no time. What follows them is
  // ignored, so "TreloSys-20240305-140709-2.db" gives the same time as the name without "-2".
  if (std::sscanf(name.c_str() + prefix.size(), "%4d%2d%2d-%2d%2d%2d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                  &t.tm_min, &t.tm_sec) != 6)
    return 0;
  // struct tm counts years from 1900 and months from 0: 2024 and 03 become 124 and 2.
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  // A negative value lets mktime work out whether summer time applied; 0 would shift summer stamps
  // by an hour where it does.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// The length is tested first: without it the subtraction would wrap round for a string shorter
// than the tail.
bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Copies `from` beside `to` and moves the copy into place, never over a file.
bool CopyInto(const std::string& from, const std::string& to, std::string* why) {
  // The temporary name lies in the target's folder, so the rename stays within one file system.
  // The live name thus never shows a half-written database. A leftover of the same name is
  // overwritten.
  const std::string temp = to + ".copy-" + std::to_string(::getpid());
  std::error_code ec;
  fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    if (why) *why = "cannot copy " + from + ": " + ec.message();
    // The message is built before this call, because remove writes its own outcome into `ec`.
    fs::remove(temp, ec);
    return false;
  }
  // copy_file carries over the source's permissions; a read-only backup would otherwise become a
  // live database that its owner cannot write.
  fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  int err = 0;
  if (!fsx::RenameNoReplace(temp, to, &err)) {
    if (why) *why = "cannot put the copy in place as " + to + ": " + std::strerror(err);
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

// The table whose length grows without bound: the operation log.
constexpr const char16_t* kLongTable = u"Log";

// Copies the database `live` to `temp` as it stands between two transactions, whatever else has
// it open; true, or false with *why.
bool ConsistentCopy(const std::string& live, const std::string& temp, std::string* why) {
  std::error_code ec;
  // VACUUM INTO refuses a target that already has content, so a leftover copy has to go first.
  fs::remove(temp, ec);
  try {
    CppSQLite3DB db;
    db.open(text::Utf8ToUtf16(live));
    // Another connection's lock is waited for up to five seconds before SQLite reports the
    // database as busy.
    db.setBusyTimeout(5000);
    // With a rollback journal the file's bytes are copied under a read transaction (no writer
    // can commit while it lasts, so the file is whole): a tenth of the time VACUUM INTO takes to
    // rebuild a million log rows (0.1 s against 1.2 s).
    if (db.execQuery(u"PRAGMA journal_mode").getUtf8Field(0) == "wal") {
      // In WAL mode committed rows may still stand in the separate -wal file, so the bytes of the
      // main file alone could lack them. VACUUM INTO reads through SQLite and includes them.
      db.execDML(u"VACUUM INTO ?", {text::Utf8ToUtf16(temp)});
      return true;
    }
    // BEGIN alone takes no lock in SQLite; the read that follows does. Both must come before the
    // file is copied, or a writer could change pages halfway through.
    db.execDML(u"BEGIN;");
    db.execQuery(u"SELECT count(*) FROM sqlite_master;").finalize();
    fs::copy_file(live, temp, fs::copy_options::overwrite_existing, ec);
    db.execDML(u"COMMIT;");
  } catch (const CppSQLite3Exception& e) {
    if (why) *why = e.errorMessage();
    fs::remove(temp, ec);
    return false;
  }
  // A failed file copy does not throw: it is reported in `ec` and looked at here, after the
  // transaction has been ended.
  if (ec) {
    if (why) *why = ec.message();
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

// The first line of `sql`'s answer that is not "ok", or "" when every line is.
std::string NotOk(CppSQLite3DB& db, const std::u16string& sql) {
  // quick_check answers with the single row "ok" for a sound database and otherwise with a row for
  // each problem found; the first is enough for the verdict.
  for (auto q = db.execQuery(sql); !q.eof(); q.nextRow()) {
    const std::string line = q.getUtf8Field(0);
    if (line != "ok") return line;
  }
  return {};
}

// The check that reads only what the start needs (CheckDepth::kStart); "" when it is good.
std::string StartCheck(CppSQLite3DB& db) {
  // The names are collected before any check runs, so the query over sqlite_master is finished by
  // then.
  std::vector<std::u16string> tables;
  for (auto q = db.execQuery(u"SELECT name FROM sqlite_master WHERE type = 'table'"); !q.eof(); q.nextRow())
    tables.push_back(text::Utf8ToUtf16(q.getUtf8Field(0)));
  for (const std::u16string& t : tables) {
    if (t == kLongTable) continue;
    // The name goes in quoted: it comes from the file.
    const std::string bad = NotOk(db, u"PRAGMA quick_check(" + cppsqlite::Quote(t) + u")");
    if (!bad.empty()) return bad;
  }
  // The log's newest rows: the pages a new row goes to.
  if (std::find(tables.begin(), tables.end(), kLongTable) != tables.end())
    db.execQuery(u"SELECT * FROM Log WHERE rowid = (SELECT max(rowid) FROM Log)").finalize();
  return {};
}

}  // namespace

// The tests run from cheap to costly and the first that fails decides. A later test may rely on an
// earlier one: the account is looked up only once the table User is known to exist. SQLite's
// exceptions end here as kNotReadable, with its message as the detail. `detail` may be null, and
// is also filled for a good or a missing file.
Damage CheckSettingsDatabase(const std::string& path, std::string* detail, CheckDepth depth) {
  auto say = [&](Damage d, const std::string& what) {
    if (detail) *detail = what;
    return d;
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return say(Damage::kNone, "missing");
  if (!S_ISREG(st.st_mode)) return say(Damage::kNotReadable, "not a regular file");
  // Tested before opening, because SQLite accepts a file of no bytes as a valid new database and
  // would find nothing wrong inside.
  if (st.st_size == 0) return say(Damage::kEmpty, "empty file");
  try {
    CppSQLite3DB db;
    db.open(text::Utf8ToUtf16(path));
    db.setBusyTimeout(5000);
    const std::string bad = depth == CheckDepth::kStart ? StartCheck(db) : NotOk(db, u"PRAGMA quick_check");
    if (!bad.empty()) return say(Damage::kNotReadable, "damaged inside: " + bad);
    int tables = 0;
    std::vector<std::u16string> missing;
    for (const char16_t* name : kNeededTables) {
      auto q = db.execQuery(u"SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?",
                            {std::u16string(name)});
      if (q.getIntField(0, 0) > 0) ++tables;
      else missing.push_back(name);
    }
    if (tables == 0) {
      // None of the needed tables is there. With nothing else in the schema either, the database
      // is empty; with one unrelated table it is not, and the next test reports it as kIncomplete,
      // lacking SysEnv, the first name in the list.
      const int any = db.execQuery(u"SELECT count(*) FROM sqlite_master").getIntField(0, 0);
      if (any == 0) return say(Damage::kEmpty, "a database without any table");
    }
    if (!missing.empty()) return say(Damage::kIncomplete, "lacks the table " + text::Utf16ToUtf8(missing.front()));
    if (db.execQuery(u"SELECT count(*) FROM User WHERE iInd = 1").getIntField(0, 0) == 0)
      return say(Damage::kIncomplete, "lacks the administrator's account");
  } catch (const CppSQLite3Exception& e) {
    return say(Damage::kNotReadable, e.errorMessage());
  }
  return say(Damage::kNone, "good");
}

// Hives are put before the database, and RepairDamagedSettings takes the front entry, so they are
// repaired first. Only hives in the state ERROR_BADDB are reported.
std::vector<SettingsProblem> FindDamagedSettings(const std::string& database, const std::string& registryRoot,
                                                 CheckDepth depth) {
  std::vector<SettingsProblem> problems;
  for (const reg::HiveFile& h : reg::CheckHives(registryRoot))
    if (h.state == ERROR_BADDB) problems.push_back({Damage::kHiveBroken, h.path, "does not load"});
  std::string detail;
  // A start check skips most of the log and could call good what a whole check has found damaged,
  // so an existing note forces the whole one.
  if (depth == CheckDepth::kStart && WholeCheckOwed(database)) depth = CheckDepth::kWhole;
  const Damage d = CheckSettingsDatabase(database, &detail, depth);
  std::error_code ec;
  if (d != Damage::kNone) problems.push_back({d, database, detail});
  else if (depth == CheckDepth::kWhole) fs::remove(DamageNotePath(database), ec);  // found good whole
  for (const auto& p : problems)
    TRELO_TRACE(trace::kError, "host: %s is damaged (%s)", p.file.c_str(), p.detail.c_str());
  return problems;
}

std::string DamageNotePath(const std::string& database) { return database + ".damaged"; }

// Only the note's existence counts; its text is not read back.
bool WholeCheckOwed(const std::string& database) {
  struct stat st {};
  return ::stat(DamageNotePath(database).c_str(), &st) == 0;
}

SettingsProblem CheckWholeSettingsAside(const std::string& database, const std::string& scratchFolder) {
  struct stat st {};
  if (::stat(database.c_str(), &st) != 0) return {};
  // One name: one program a user runs at a time, and what a crash left is replaced.
  const std::string copy = scratchFolder + "/TreloSys.db.check";  // never taken for a backup
  std::string why;
  if (!ConsistentCopy(database, copy, &why)) {
    TRELO_TRACE(trace::kWarn, "host: the settings were not checked whole: %s", why.c_str());
    // No copy means no verdict: an earlier note stays as it is, so a check already owed is still
    // owed.
    return {};
  }
  std::string detail;
  const Damage d = CheckSettingsDatabase(copy, &detail, CheckDepth::kWhole);
  std::error_code ec;
  // Removed before the verdict is acted on, so the copy goes whether it was good or damaged.
  fs::remove(copy, ec);
  const std::string note = DamageNotePath(database);
  if (d == Damage::kNone) {
    fs::remove(note, ec);
    return {};
  }
  TRELO_TRACE(trace::kError, "host: %s is damaged (%s)", database.c_str(), detail.c_str());
  // Written beside and moved into place: a note cut by a crash still says a check is owed.
  const std::string temp = note + ".part";
  if (FILE* f = std::fopen(temp.c_str(), "w")) {
    std::fprintf(f, "%s\n", detail.c_str());
    // The text is forced to disk before the rename, so the final name is not given to a file whose
    // content is still on its way. A failure here costs only the note; the damage is returned to
    // the caller all the same.
    const bool written = std::fflush(f) == 0 && ::fsync(fileno(f)) == 0;
    std::fclose(f);
    if (!written || std::rename(temp.c_str(), note.c_str()) != 0)
      TRELO_TRACE(trace::kError, "host: the note %s was not written: %s", note.c_str(), std::strerror(errno));
  }
  return {d, database, detail};
}

// Each candidate gets a whole check, so the time grows with the number and size of the backups. A
// folder that cannot be read gives an empty list.
std::vector<SettingsBackup> SettingsBackups(const std::string& dataFolder) {
  std::vector<SettingsBackup> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dataFolder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(kBackupPrefix, 0) != 0 || name.rfind(kDamagedPrefix, 0) == 0 || !EndsWith(name, ".db")) continue;
    if (!e.is_regular_file(ec)) continue;
    if (CheckSettingsDatabase(e.path().string()) != Damage::kNone) continue;
    // The longer prefix must be tried first: read after "TreloSys-" alone, an automatic name would
    // begin with "auto-" where the digits of the year are expected.
    std::time_t when = StampOf(name, name.rfind(kAutomaticPrefix, 0) == 0 ? kAutomaticPrefix : kBackupPrefix);
    if (when == 0) {
      struct stat st {};
      if (::stat(e.path().c_str(), &st) == 0) when = st.st_mtime;
    }
    found.push_back({e.path().string(), when});
  }
  std::sort(found.begin(), found.end(), [](const SettingsBackup& a, const SettingsBackup& b) {
    // Equal times are ordered by path, so the result does not depend on the order in which the
    // folder is read.
    return a.when != b.when ? a.when > b.when : a.path > b.path;
  });
  return found;
}

// The new name carries "-damaged" before the time: TreloSys.db becomes
// "TreloSys-damaged-20240305-140709.db". That is the prefix SettingsBackups leaves out, so a
// damaged database is not offered as a backup. `why` may be null.
std::string SetAside(const std::string& path, std::string* why) {
  const fs::path p(path);
  std::string stem = p.stem().string();
  if (stem == "TreloSys") stem = "TreloSys-damaged";
  else stem += "-damaged";
  const std::string base = (p.parent_path() / stem).string() + "-" + Stamp(std::time(nullptr));
  const std::string extension = p.extension().string();
  // The first try has no number, the later ones end in "-1" to "-99". Only a taken name leads to
  // the next try; another error would meet the next name as well and ends the search.
  for (int n = 0; n < 100; ++n) {
    const std::string aside = base + (n ? "-" + std::to_string(n) : "") + extension;
    int err = 0;
    if (fsx::RenameNoReplace(path, aside, &err)) {
      TRELO_TRACE(trace::kWarn, "host: the damaged %s is kept as %s", path.c_str(), aside.c_str());
      return aside;
    }
    if (err != EEXIST) {
      if (why) *why = "cannot move " + path + " aside: " + std::strerror(err);
      return {};
    }
  }
  if (why) *why = "no free name beside " + path;
  return {};
}

// The backup is checked before the live file is touched, so a bad one changes nothing. `keptAs`
// must not be null: it is written when a live file exists, and stays as it was when there is none.
bool RestoreSettingsBackup(const std::string& live, const std::string& backup, std::string* keptAs, std::string* why) {
  if (CheckSettingsDatabase(backup) != Damage::kNone) {
    if (why) *why = backup + " is not a good database";
    return false;
  }
  struct stat st {};
  if (::stat(live.c_str(), &st) == 0 && (*keptAs = SetAside(live, why)).empty()) return false;
  // Works only because the live name has just been freed: CopyInto does not replace a file.
  if (!CopyInto(backup, live, why)) return false;
  TRELO_TRACE(trace::kWarn, "host: the settings of %s restored", backup.c_str());
  return true;
}

// Only clears the place; RepairDamagedSettings calls storage::EnsureSystemDatabase afterwards.
// With no live file there is nothing to move, and the answer is true with *keptAs unchanged.
bool StartWithFreshSettings(const std::string& live, std::string* keptAs, std::string* why) {
  struct stat st {};
  if (::stat(live.c_str(), &st) != 0) return true;
  *keptAs = SetAside(live, why);
  return !keptAs->empty();
}

bool RegisterComponentsAgain(const std::string& hive, const std::string& programFolder, std::string* keptAs,
                             std::string* why) {
  std::vector<std::string> argv = {programFolder + "/" + kRegistrar};
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(programFolder, ec))
    if (e.path().extension() == ".so" && e.is_regular_file(ec)) argv.push_back(e.path().string());
  // The sort starts at the second entry, since the first has to remain the registrar's own path.
  // It makes the order of the libraries independent of the folder's.
  std::sort(argv.begin() + 1, argv.end());
  // Only the registrar is in the list. This is tested before the hive moves, so a wrong program
  // folder leaves the hive where it was.
  if (argv.size() == 1) {
    if (why) *why = "no component server in " + programFolder;
    return false;
  }
  struct stat st {};
  if (::stat(hive.c_str(), &st) == 0 && (*keptAs = SetAside(hive, why)).empty()) return false;
  DWORD error = 0;
  const pid_t pid = ipc::Spawn(argv.front(), argv, 0, &error);
  int code = -1;
  bool ended = false;
  // The registrar loads every library (seconds): the window the operator answered stays alive.
  win::RunAside("the component registrar", [&] { ended = pid >= 0 && ipc::WaitForExit(pid, 60000, &code); });
  if (!ended || code != 0) {
    // A registrar that has not ended in the time allowed may still be running, so it is stopped
    // before the failure is reported.
    if (pid > 0) ipc::Stop(pid);
    if (why) *why = kRegistrar + std::string(pid < 0 ? " could not be started" : " failed");
    return false;
  }
  TRELO_TRACE(trace::kWarn, "host: %d component servers registered again", int(argv.size() - 1));
  return true;
}

// Does not check `live` itself: the caller must have found it good, or damaged copies would push
// out the good ones. Old copies are pruned on each call, also when no new one was due.
bool KeepDailySettingsBackup(const std::string& live, const std::string& dataFolder, std::time_t now) {
  std::vector<std::pair<std::time_t, std::string>> kept;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dataFolder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(kAutomaticPrefix, 0) != 0 || !EndsWith(name, ".db")) continue;
    kept.push_back({StampOf(name, kAutomaticPrefix), e.path().string()});
  }
  // Sorting through reverse iterators puts the newest first. A name whose time cannot be read
  // counts as 0, lands at the end and is pruned first.
  std::sort(kept.rbegin(), kept.rend());
  bool ok = true;
  // A copy is due at 86400 seconds: 86340 after the last one it is not yet. A newest stamp later
  // than now means the clock was set back; without the last test no copy would be made until the
  // clock had caught up.
  if (kept.empty() || now - kept.front().first >= 24 * 3600 || kept.front().first > now) {
    const std::string copy = dataFolder + "/" + kAutomaticPrefix + Stamp(now) + ".db";
    const std::string temp = copy + ".part";
    fs::remove(temp, ec);
    std::string why;
    int err = 0;
    if (!ConsistentCopy(live, temp, &why)) {
      TRELO_TRACE(trace::kWarn, "host: no daily copy of the settings: %s", why.c_str());
      ok = false;
    } else {
      ok = fsx::RenameNoReplace(temp, copy, &err);
      // Entered at the front whatever the other stamps say, so the pruning below cannot remove the
      // copy just made, even beside stamps from the future.
      if (ok) kept.insert(kept.begin(), {now, copy});
    }
    fs::remove(temp, ec);
  }
  // With three to keep and four in the list, only index 3, the last, is removed. A failed copy is
  // not in the list, so it does not cost an older one its place.
  for (size_t i = kKeepDailyBackups; i < kept.size(); ++i) fs::remove(kept[i].second, ec);
  return ok;
}

}  // namespace host
