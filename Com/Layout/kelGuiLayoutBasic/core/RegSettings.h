// The few per-user values that live in the registry instead of the settings database, because
// the watchdog reads and writes them without the database: who is logged in, a one-shot
// automatic login at the next start, the recording folder, the switch that leaves two toolbar
// buttons out, and the watchdog's process id.
//
//   CRegSettings reg;
//   reg.Open(nullptr);                            // HKCU\SOFTWARE\Corvane\Trelo\Trelo-Lite, made when missing
//   int32_t user = 0;
//   if (reg.GetAutoLoginUserDbIndex(&user) == 0 && user > 0) ...   // -1 and 13 when none was stored
//   reg.SetAutoLoginUserDbIndex(0);               // serves one start only
//
// Results are Windows error numbers (0 = done). A key that cannot be opened leaves every read
// at its preset output with an error, so the program starts as if nothing was stored. One
// thread at a time (the GUI thread).
#pragma once
#include <cstdint>
#include <string>

#include "platform/registry/registry.h"

class CRegSettings {
 public:
  CRegSettings();
  ~CRegSettings();
  CRegSettings(const CRegSettings&) = delete;
  CRegSettings& operator=(const CRegSettings&) = delete;

  // Creates or opens "SOFTWARE\Corvane\Trelo\<subKey>" ("Trelo-Lite" when null) under
  // HKEY_CURRENT_USER. 1 and the new key kept (the old one closed); 0 and the old key kept.
  int32_t Open(const char16_t* subKey);
  bool IsOpen() const { return key_ != nullptr; }
  // The key's path and the value names, as the watchdog's command line names them.
  const std::u16string& KeyPath() const { return path_; }
  const char* LoginUserValue() const { return loginUser_.c_str(); }
  const char* AutoLoginUserValue() const { return autoLoginUser_.c_str(); }
  const char* RecordingPathValue() const { return recordingPath_.c_str(); }

  // *out := 0 first; 13 when the value is missing or not a REG_DWORD.
  LONG GetHideSysToolbarConfigBtns(int32_t* out) const;
  LONG GetRestarterProcessHandle(int32_t* out) const;
  // The same, with *out = -1 when nothing was read.
  LONG GetAutoLoginUserDbIndex(int32_t* out) const;

  LONG SetLoginUserDbIndex(int32_t value) const;
  LONG SetAutoLoginUserDbIndex(int32_t value) const;
  LONG SetRestarterProcessHandle(int32_t value) const;
  // A null text writes nothing and answers 0.
  LONG SetRecordingPath(const char16_t* text) const;

 private:
  LONG GetDword(const char* name, int32_t preset, int32_t* out) const;
  LONG SetDword(const char* name, int32_t value) const;

  HKEY key_ = nullptr;
  std::u16string path_;
  std::string loginUser_;
  std::string autoLoginUser_;
  std::string recordingPath_;
};
