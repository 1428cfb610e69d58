#include "Com/Layout/kelGuiLayoutBasic/core/RegSettings.h"

#include <cstring>

#include "Com/Layout/kelGuiLayoutBasic/core/ProductKeys.h"
#include "platform/gui/text.h"

namespace {
constexpr char16_t kKeyRoot[] = u"SOFTWARE\\Corvane\\Trelo\\";
constexpr char16_t kDefaultSubKey[] = u"Trelo-Lite";
}  // namespace

CRegSettings::CRegSettings()
    : loginUser_(layout::kValueLoginUser),
      autoLoginUser_(layout::kValueAutoLoginUser),
      recordingPath_(layout::kValueRecordingPath) {}

CRegSettings::~CRegSettings() {
  if (key_) RegCloseKey(key_);
}

int32_t CRegSettings::Open(const char16_t* subKey) {
  std::u16string path = kKeyRoot;
  path += subKey ? subKey : kDefaultSubKey;
  HKEY opened = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                      nullptr, &opened, nullptr) != ERROR_SUCCESS)
    return 0;
  if (key_) RegCloseKey(key_);
  key_ = opened;
  path_ = std::move(path);
  return 1;
}

LONG CRegSettings::GetDword(const char* name, int32_t preset, int32_t* out) const {
  if (!out) return ERROR_INVALID_PARAMETER;
  *out = preset;
  if (!key_) return ERROR_INVALID_HANDLE;
  DWORD type = REG_NONE;
  uint32_t value = 0;
  DWORD bytes = sizeof value;
  const std::u16string wide = text::Utf8ToUtf16(name);
  const LONG r = RegQueryValueExW(key_, wide.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes);
  // A value of another type (or none) says nothing: the caller keeps its preset.
  if (type != REG_DWORD) return ERROR_INVALID_DATA;
  if (r == ERROR_SUCCESS) *out = static_cast<int32_t>(value);
  return r;
}

LONG CRegSettings::SetDword(const char* name, int32_t value) const {
  if (!key_) return ERROR_INVALID_HANDLE;
  const uint32_t v = static_cast<uint32_t>(value);
  const std::u16string wide = text::Utf8ToUtf16(name);
  return RegSetValueExW(key_, wide.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

LONG CRegSettings::GetHideSysToolbarConfigBtns(int32_t* out) const {
  return GetDword(layout::kValueHideConfigButtons, 0, out);
}

LONG CRegSettings::GetRestarterProcessHandle(int32_t* out) const { return GetDword(layout::kValueRestarter, 0, out); }

LONG CRegSettings::GetAutoLoginUserDbIndex(int32_t* out) const { return GetDword(autoLoginUser_.c_str(), -1, out); }

LONG CRegSettings::SetLoginUserDbIndex(int32_t value) const { return SetDword(loginUser_.c_str(), value); }

LONG CRegSettings::SetAutoLoginUserDbIndex(int32_t value) const { return SetDword(autoLoginUser_.c_str(), value); }

LONG CRegSettings::SetRestarterProcessHandle(int32_t value) const { return SetDword(layout::kValueRestarter, value); }

LONG CRegSettings::SetRecordingPath(const char16_t* text) const {
  if (!text) return ERROR_SUCCESS;
  if (!key_) return ERROR_INVALID_HANDLE;
  const std::u16string name = text::Utf8ToUtf16(recordingPath_);
  const size_t chars = std::char_traits<char16_t>::length(text);
  return RegSetValueExW(key_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>(2 * chars + 2));
}
