// Whether another settings database may stand in for the live one: the checks a restored
// settings file passes before it is applied, and again once it is in place.
//
//   std::string why = storage::SchemaMismatch(candidate, live);   // "" when it fits
//   if (storage::CheckAdministratorLogin(candidate) != storage::AdministratorLogin::kCan) ... refuse ...
//
// Both only read; both throw CppSQLite3Exception when a database cannot be read. Any thread,
// on connections of the caller's own; they wait as long as SQLite reads the schemas.
#pragma once
#include <string>

#include "common/sqlite/CppSQLite3.h"

namespace storage {

// Why `candidate`'s schema does not fit `live`'s, "" when it does: every table of the live
// database with the same columns (names, order, types, NOT NULL, defaults, keys), foreign keys
// and constraints, every index and view the same, and nothing the live one lacks (no trigger,
// view, index or table of its own). Tables and views the program makes on first use may be
// missing. The answer names the object: "table User: column sPassword missing".
std::string SchemaMismatch(CppSQLite3DB& candidate, CppSQLite3DB& live);

// Whether an account of the administrators' group can log in with `db`'s accounts, as the login
// checks them: a name the login window takes (LoginTakesName) and a stored password hash the
// login can check (OperatorPasswordHashUsable), or the built-in administrator (user 1) without
// a password yet, whom the login asks to set one. Else why none can.
enum class AdministratorLogin {
  kCan,
  kNoAdministrator,   // no account of the administrators' group
  kPasswordUnusable,  // an administrator's name can be typed, but the login cannot check the stored password
  kNameUntypable,     // no administrator has a name the login window takes
};
AdministratorLogin CheckAdministratorLogin(CppSQLite3DB& db);
inline bool AdministratorCanLogIn(CppSQLite3DB& db) { return CheckAdministratorLogin(db) == AdministratorLogin::kCan; }

}  // namespace storage
