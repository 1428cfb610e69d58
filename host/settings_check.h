// The settings the program needs before it can start, looked at before anything opens them:
// the settings database TreloSys.db and the registry's hive files (the components are
// registered there). A damaged one is never used, changed or deleted behind the operator's
// back: the start tells what is damaged and offers what can be done, and whatever is done
// keeps the damaged file aside under a name of its own.
//
//   auto problems = host::FindDamagedSettings(paths);
//   if (!problems.empty()) ... host::SettingsRepairDialog ...
//   host::RestoreSettingsBackup(paths.live, backups[0].path, &why);   // or StartWithFreshSettings
//   host::KeepDailySettingsBackup(paths.live, paths.data_folder, std::time(nullptr));
#pragma once
#include <ctime>
#include <string>
#include <vector>

namespace host {

enum class Damage {
  kNone,
  kEmpty,       // a file of no bytes, or a database without any table
  kNotReadable, // not a database, or damaged inside
  kIncomplete,  // a database that lacks the client's tables or the administrator's account
  kHiveBroken,  // a registry hive that does not load
};

struct SettingsProblem {
  Damage damage = Damage::kNone;
  std::string file;    // the damaged file
  std::string detail;  // what was found, for the trace and the operator
};

// How much of a settings database a check reads.
enum class CheckDepth {
  kWhole,  // every page of the file (SQLite's quick_check): a second and more with a long log
  // What the start needs, in milliseconds whatever the log's length: every table whole but
  // the operation log, and of the log the path to its newest rows, where the start writes.
  // The rest of the log is checked after the start (CheckWholeSettingsAside).
  kStart,
};

// What a settings database is. A missing file is kNone (the seed takes its place).
Damage CheckSettingsDatabase(const std::string& path, std::string* detail = nullptr,
                             CheckDepth depth = CheckDepth::kWhole);

// The damaged registry hives under `registryRoot` and then the database `database`, if damaged.
// kStart checks the database whole all the same while a check after an earlier start found it
// damaged (WholeCheckOwed).
std::vector<SettingsProblem> FindDamagedSettings(const std::string& database, const std::string& registryRoot,
                                                 CheckDepth depth = CheckDepth::kWhole);

// The check that the start leaves for later: the whole of `database`, read from a consistent
// copy made in `scratchFolder` (the live file is held for the copy only, a tenth of the check's
// time) and removed after. Damage found is kept in a note beside the database, so that the
// next start checks it whole and offers its repair; a good result removes the note. The
// problem found, or kNone (also when no copy could be made: traced, nothing noted).
// Any thread; waits for the disk.
SettingsProblem CheckWholeSettingsAside(const std::string& database, const std::string& scratchFolder);
// The note CheckWholeSettingsAside leaves: "<database>.damaged", what was found.
std::string DamageNotePath(const std::string& database);
bool WholeCheckOwed(const std::string& database);

struct SettingsBackup {
  std::string path;
  std::time_t when = 0;  // the time in its name (when it was kept), else its file's time
};
// The backups of the settings this client keeps in the data folder (TreloSys-<date>-<time>.db,
// kept when a restore replaced the settings, and TreloSys-auto-<date>-<time>.db, kept once a
// day), newest first; only those that are good databases themselves.
std::vector<SettingsBackup> SettingsBackups(const std::string& dataFolder);

// Moves `path` aside as "<stem>-damaged-<date>-<time><extension>" beside it, never over
// another file. The new path, or "" (with *why) when it could not be moved.
std::string SetAside(const std::string& path, std::string* why);

// The damaged database goes aside (*keptAs: where) and a copy of `backup` takes its place
// (the backup stays).
bool RestoreSettingsBackup(const std::string& live, const std::string& backup, std::string* keptAs, std::string* why);
// The damaged database goes aside (*keptAs); the caller then lays the seed in its place.
bool StartWithFreshSettings(const std::string& live, std::string* keptAs, std::string* why);
// The damaged hive goes aside (*keptAs) and the component servers of the program folder are
// registered again (trelo-regsvr of that folder).
bool RegisterComponentsAgain(const std::string& hive, const std::string& programFolder, std::string* keptAs,
                             std::string* why);

// With a good database, a copy of it is kept once a day (TreloSys-auto-<date>-<time>.db in
// the data folder); the newest kKeepDailyBackups stay. False when a copy was due and failed.
inline constexpr int kKeepDailyBackups = 3;
bool KeepDailySettingsBackup(const std::string& live, const std::string& dataFolder, std::time_t now);

}  // namespace host
