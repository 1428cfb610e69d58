// The registry layer: keys and typed values (string, DWORD, QWORD, binary), one
// JSON file per hive under a root folder.
//
//   Root folder: reg::RootDir() = reg::SetRootDir() override, else $TRELO_REGISTRY_ROOT,
//   else ~/.config/Corvane/registry. Hives: <root>/HKEY_CURRENT_USER.json and
//   <root>/HKEY_LOCAL_MACHINE.json. HKEY_CLASSES_ROOT is HKCU\Software\Classes.
//
//   Win32-shaped calls (results are Windows error numbers, 0 = success):
//     HKEY k;
//     if (RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Corvane\\Trelo\\Trelo-Lite", 0, nullptr, 0,
//                         KEY_READ | KEY_WRITE, nullptr, &k, nullptr) == ERROR_SUCCESS) {
//       DWORD v = 7;
//       RegSetValueExW(k, u"LoginUserDbIndex", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
//       RegCloseKey(k);
//     }
//   C++ calls (UTF-8 names and text):
//     auto key = reg::Key::Create(HKEY_CURRENT_USER, "SOFTWARE\\Corvane\\Trelo\\Trelo-Lite");
//     key->SetDword("SnapshotSN", 3);  std::optional<uint32_t> n = key->GetDword("SnapshotSN");
//
// Key and value names compare without ASCII case, as Windows does. Every write is
// a read-modify-write of the hive file under an exclusive flock, written to a
// temporary file and renamed over the hive, so a writer killed at any moment
// leaves either the old or the new hive, never a broken one. Readers take no lock.
// A handle names a path: a key deleted under an open handle simply stops existing.
//
// Tests: reg::ScopedTempRoot gives a test a fresh root of its own (optionally a copy
// of the current one, e.g. the build's registry with every component registered).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com.h"  // Windows error numbers

struct HKEY__;
using HKEY = HKEY__*;
#define TRELO_PREDEFINED_HKEY(v) (reinterpret_cast<HKEY>(static_cast<uintptr_t>(v)))
#define HKEY_CLASSES_ROOT TRELO_PREDEFINED_HKEY(0x80000000u)
#define HKEY_CURRENT_USER TRELO_PREDEFINED_HKEY(0x80000001u)
#define HKEY_LOCAL_MACHINE TRELO_PREDEFINED_HKEY(0x80000002u)

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_QWORD = 11;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;
inline constexpr DWORD KEY_QUERY_VALUE = 0x0001;
inline constexpr DWORD KEY_SET_VALUE = 0x0002;
inline constexpr DWORD KEY_READ = 0x20019;
inline constexpr DWORD KEY_WRITE = 0x20006;
inline constexpr DWORD KEY_ALL_ACCESS = 0xF003F;

// Windows error numbers the registry answers with (beyond those in com.h).
inline constexpr DWORD ERROR_BADDB = 1009;
inline constexpr DWORD ERROR_KEY_DELETED = 1018;
inline constexpr DWORD ERROR_CANTWRITE = 1013;

// ---------------------------------------------------------------- Win32-shaped calls
LONG RegCreateKeyExW(HKEY parent, LPCWSTR sub_key, DWORD reserved, LPWSTR cls, DWORD options, DWORD sam,
                     void* security, HKEY* out, DWORD* disposition);
LONG RegOpenKeyExW(HKEY parent, LPCWSTR sub_key, DWORD options, DWORD sam, HKEY* out);
LONG RegCloseKey(HKEY key);
// REG_SZ data is UTF-16 with its terminating NUL (2 x length + 2 bytes).
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD bytes);
// data may be null to ask for the size; ERROR_MORE_DATA when *bytes is too small (the size is set).
LONG RegQueryValueExW(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* bytes);
LONG RegDeleteValueW(HKEY key, LPCWSTR name);
// Deletes a key that has no sub-keys.
LONG RegDeleteKeyW(HKEY key, LPCWSTR sub_key);
// Deletes a key with everything below it (sub_key null: everything below `key`).
LONG RegDeleteTreeW(HKEY key, LPCWSTR sub_key);
// index-th sub-key name (in stored order); ERROR_NO_MORE_ITEMS past the end.
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* name_chars, DWORD* reserved, LPWSTR cls,
                   DWORD* cls_chars, void* last_write);

namespace reg {

// ---------------------------------------------------------------- root folder
std::string RootDir();
// Overrides the root for this process ("" returns to the environment/default).
void SetRootDir(const std::string& dir);

// The hive files of a root folder and whether each loads: 0, ERROR_FILE_NOT_FOUND, or
// ERROR_BADDB for one that does not (a hive that does not load reads as empty, and the next
// write starts it afresh).
struct HiveFile {
  std::string path;
  DWORD state = 0;
};
std::vector<HiveFile> CheckHives(const std::string& root);

// A test's own registry root: a fresh temporary folder, optionally seeded with a copy
// of the current root's hives. Sets the override and TRELO_REGISTRY_ROOT (for children)
// while alive; restores both and removes the folder on destruction.
class ScopedTempRoot {
 public:
  explicit ScopedTempRoot(bool copy_current = false);
  ~ScopedTempRoot();
  ScopedTempRoot(const ScopedTempRoot&) = delete;
  ScopedTempRoot& operator=(const ScopedTempRoot&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string old_override_;
  std::optional<std::string> old_env_;
};

// ---------------------------------------------------------------- values
struct Value {
  DWORD type = REG_NONE;
  std::string text;            // REG_SZ / REG_EXPAND_SZ, UTF-8
  uint64_t number = 0;         // REG_DWORD / REG_QWORD
  std::vector<uint8_t> bytes;  // REG_BINARY (and REG_NONE)
};

// ---------------------------------------------------------------- keys
// A key names a path in a hive; it holds no file open.
class Key {
 public:
  // path uses '\' between names; an empty path is the root itself.
  static std::optional<Key> Open(HKEY root, std::string_view path);
  static std::optional<Key> Create(HKEY root, std::string_view path, bool* created = nullptr);
  std::optional<Key> OpenSub(std::string_view sub) const;
  std::optional<Key> CreateSub(std::string_view sub) const;

  std::optional<Value> Get(std::string_view name) const;  // "" = the key's default value
  std::optional<std::string> GetString(std::string_view name) const;
  std::optional<uint32_t> GetDword(std::string_view name) const;  // only a REG_DWORD
  std::optional<uint64_t> GetQword(std::string_view name) const;  // only a REG_QWORD
  std::optional<std::vector<uint8_t>> GetBinary(std::string_view name) const;

  // Each returns a Windows error number (0 = stored).
  LONG Set(std::string_view name, const Value& v) const;
  LONG SetString(std::string_view name, std::string_view utf8) const;
  LONG SetDword(std::string_view name, uint32_t v) const;
  LONG SetQword(std::string_view name, uint64_t v) const;
  LONG SetBinary(std::string_view name, const void* data, size_t size) const;
  LONG DeleteValue(std::string_view name) const;
  // Removes `sub` and everything below it ("" = everything below this key, the key stays).
  LONG DeleteTree(std::string_view sub) const;

  bool Exists() const;
  std::vector<std::string> SubKeys() const;
  std::vector<std::string> ValueNames() const;
  const std::string& hive() const { return hive_; }
  std::string path() const;  // joined with '\'

  // Internal: hive file stem and path components.
  Key(std::string hive, std::vector<std::string> parts) : hive_(std::move(hive)), parts_(std::move(parts)) {}
  const std::vector<std::string>& parts() const { return parts_; }

 private:
  std::string hive_;
  std::vector<std::string> parts_;
};

// Splits "A\B\\C" into its names (empty names dropped). Both '\' and '/' separate.
std::vector<std::string> SplitPath(std::string_view path);

}  // namespace reg
