/*
 * Reads and writes a handful of per-user registry values below one key, which Open must choose
 * before a read or write can succeed. The getters and setters are thin wrappers that pass a value
 * name to GetDword, SetDword or Write. With a writer, Write notes a DWORD in the in-memory map
 * written_ and then queues the registry call. GetDword looks in that map before it asks the
 * registry, so it need not wait for the queue. No handle outlives a call: the object keeps only
 * the key's path.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/services/RegSettings.h"

#include <cstring>

#include "Com/Layout/kelGuiLayoutBasic/core/services/ProductKeys.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/SerialWriter.h"
#include "platform/gui/text.h"
#include "platform/win/trace.h"

namespace {
constexpr char16_t kKeyRoot[] = u"SOFTWARE\\Corvane\\Trelo\\";
constexpr char16_t kDefaultSubKey[] = u"Trelo-Lite";

// Value names compare without ASCII case, as the registry's do.
std::string LowerName(const char* name) {
  std::string s(name);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
}  // namespace

CRegSettings::CRegSettings(layout::SerialWriter* writer)
    : writer_(writer),
      loginUser_(layout::kValueLoginUser),
      autoLoginUser_(layout::kValueAutoLoginUser),
      recordingPath_(layout::kValueRecordingPath) {}

CRegSettings::~CRegSettings() = default;

int32_t CRegSettings::Open(const char16_t* subKey) {
  std::u16string path = kKeyRoot;
  path += subKey ? subKey : kDefaultSubKey;
  HKEY opened = nullptr;
  // The read-only probe runs on the caller's thread, so a key that already exists costs no queued
  // work.
  if (writer_ && RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &opened) == ERROR_SUCCESS) {
    RegCloseKey(opened);  // there already: nothing to write
  } else if (writer_) {
    // The path is captured by copy: the original is moved into path_ below, perhaps before this
    // work runs.
    writer_->Post([path] {
      HKEY made = nullptr;
      const LONG r = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_READ | KEY_WRITE, nullptr, &made, nullptr);
      if (r != ERROR_SUCCESS)
        TRELO_TRACE(trace::kError, "registry key %s not made (%d)", text::Utf16ToUtf8(path).c_str(), int(r));
      else
        RegCloseKey(made);
    });
  } else {
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                        nullptr, &opened, nullptr) != ERROR_SUCCESS)
      return 0;
    RegCloseKey(opened);
  }
  {
    // The map is keyed by value name alone, without the path, so entries left in it would answer
    // for the new key.
    std::lock_guard lk(viewLock_);
    written_.clear();  // another key's values
  }
  opened_ = true;
  path_ = std::move(path);
  return 1;
}

LONG CRegSettings::GetDword(const char* name, int32_t preset, int32_t* out) const {
  if (!out) return ERROR_INVALID_PARAMETER;
  *out = preset;
  // The preset is already in *out here, so this and each later error return leaves it there.
  if (!opened_) return ERROR_INVALID_HANDLE;
  {
    std::lock_guard lk(viewLock_);
    if (auto it = written_.find(LowerName(name)); it != written_.end()) {
      *out = it->second;
      return ERROR_SUCCESS;
    }
  }
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return ERROR_INVALID_DATA;  // not made yet: its values are missing
  // Stays REG_NONE when the query finds no value, so a missing value leaves through the type check
  // below with ERROR_INVALID_DATA.
  DWORD type = REG_NONE;
  uint32_t value = 0;
  DWORD bytes = sizeof value;
  const std::u16string wide = text::Utf8ToUtf16(name);
  const LONG r = RegQueryValueExW(key, wide.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes);
  RegCloseKey(key);
  // A value of another type (or none) says nothing: the caller keeps its preset.
  if (type != REG_DWORD) return ERROR_INVALID_DATA;
  if (r == ERROR_SUCCESS) *out = static_cast<int32_t>(value);
  return r;
}

LONG CRegSettings::Write(const std::string& name, DWORD type, std::vector<BYTE> data) const {
  if (!opened_) return ERROR_INVALID_HANDLE;
  // Only DWORDs enter the map; the recording path, a string, goes to the registry alone. Without a
  // writer the map stays empty, as the registry is then already up to date.
  if (writer_ && type == REG_DWORD && data.size() == sizeof(uint32_t)) {
    uint32_t v = 0;
    std::memcpy(&v, data.data(), sizeof v);
    std::lock_guard lk(viewLock_);
    written_[LowerName(name.c_str())] = static_cast<int32_t>(v);
  }
  // Holds copies of path, name and data and not the object itself, so a later Open cannot redirect
  // a write that is still queued.
  auto write = [path = path_, name, type, data = std::move(data)]() -> LONG {
    HKEY key = nullptr;
    // Creating opens the key when it exists, so a value can be written even if the key has gone
    // since Open.
    LONG r = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                             nullptr, &key, nullptr);
    if (r == ERROR_SUCCESS) {
      const std::u16string wide = text::Utf8ToUtf16(name);
      r = RegSetValueExW(key, wide.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
      RegCloseKey(key);
    }
    return r;
  };
  if (!writer_) return write();
  writer_->Post([write = std::move(write), name] {
    if (const LONG r = write(); r != ERROR_SUCCESS)
      TRELO_TRACE(trace::kError, "registry value %s not written (%d)", name.c_str(), int(r));
  });
  // With a writer this means handed over, not yet stored.
  return ERROR_SUCCESS;
}

LONG CRegSettings::SetDword(const char* name, int32_t value) const {
  // The bits are kept as they are: -1 is stored as 0xFFFFFFFF, and GetDword's cast turns it back
  // into -1.
  const uint32_t v = static_cast<uint32_t>(value);
  std::vector<BYTE> data(sizeof v);
  std::memcpy(data.data(), &v, sizeof v);
  return Write(name, REG_DWORD, std::move(data));
}

LONG CRegSettings::GetHideSysToolbarConfigBtns(int32_t* out) const {
  return GetDword(layout::kValueHideConfigButtons, 0, out);
}

LONG CRegSettings::GetRestarterProcessHandle(int32_t* out) const { return GetDword(layout::kValueRestarter, 0, out); }

// The preset -1 keeps "nothing stored" apart from a stored 0.
LONG CRegSettings::GetAutoLoginUserDbIndex(int32_t* out) const { return GetDword(autoLoginUser_.c_str(), -1, out); }

LONG CRegSettings::SetLoginUserDbIndex(int32_t value) const { return SetDword(loginUser_.c_str(), value); }

LONG CRegSettings::SetAutoLoginUserDbIndex(int32_t value) const { return SetDword(autoLoginUser_.c_str(), value); }

LONG CRegSettings::SetRestarterProcessHandle(int32_t value) const { return SetDword(layout::kValueRestarter, value); }

LONG CRegSettings::SetRecordingPath(const char16_t* text) const {
  if (!text) return ERROR_SUCCESS;
  const size_t chars = std::char_traits<char16_t>::length(text);
  const auto* bytes = reinterpret_cast<const BYTE*>(text);
  // The size is in bytes and includes the terminating null: a text of 3 characters gives 2 * 3 + 2
  // = 8 bytes, an empty one 2.
  return Write(recordingPath_, REG_SZ, std::vector<BYTE>(bytes, bytes + 2 * chars + 2));
}
