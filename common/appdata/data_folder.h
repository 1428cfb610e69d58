// Shared by the programs of the installation (the host, the watchdog, the app server's
// listener) and the layout component; the storage library (trelo_storage) implements it.
//
// Where the program's files live: the read-only program folder with the seed
// database, and the per-user data folder with the settings database
// TreloSys.db and the installation's key file.
#pragma once
#include <string>

namespace storage {

inline constexpr const char* kCompanyName = "Corvane";
inline constexpr const char* kProjectName = "Trelo";
inline constexpr const char* kSystemDbName = "TreloSys.db";
inline constexpr const char* kCameraKeyName = "TreloSecret.key";

// TRELO_HOME, else $XDG_DATA_HOME/Corvane/Trelo, else ~/.local/share/Corvane/Trelo.
std::string DataFolder();
// TRELO_PROGRAM_DIR, else the folder of the running program.
std::string ProgramFolder();
std::string HomeFolder();
// XDG_DESKTOP_DIR (environment, then ~/.config/user-dirs.dirs), else ~/Desktop.
std::string DesktopFolder();
// ~/CorvaneTrelo/<leaf>: the default recording, export and snapshot folders.
std::string DefaultUserFolder(const char* leaf);

std::string SystemDatabasePath();  // <data folder>/TreloSys.db
std::string SeedDatabasePath();    // <program folder>/TreloSys.db
std::string CameraKeyPath();       // <data folder>/TreloSecret.key

// Gives the data folder its TreloSys.db: creates the folder (mode 0700) and,
// when the database is missing, copies the seed beside it and renames it into
// place without overwriting (a second process starting at the same moment
// keeps the first copy), then writes the per-user folder settings. True when
// the database is there; otherwise false with the reason in *error.
bool EnsureSystemDatabase(std::string* error = nullptr);

}  // namespace storage
