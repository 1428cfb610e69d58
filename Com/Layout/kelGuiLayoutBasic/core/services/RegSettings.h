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
// at its preset output with an error, so the program starts as if nothing was stored.
//
// Contract. One thread at a time (the GUI thread). Made with a writer (CBase's), every write
// (the key's creation by Open included) goes to that writer's thread and answers 0 at once:
// the GUI thread never waits on the hive's fsync. The values written through this object are
// kept in memory and read from there, so a read right after a write sees it; a failed write is
// traced (error level) by the writer's thread. Reads of other values read the hive file (no
// lock, a parsed copy kept while the file is unchanged). Made without a writer, everything is
// done at once and answers its own result. The watchdog and helpers read the hive: the owner
// flushes the writer before it hands over to them (the end of the program, layout::Shell::ExitProgram).
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace layout {
class SerialWriter;
}

class CRegSettings {
 public:
  explicit CRegSettings(layout::SerialWriter* writer = nullptr);
  ~CRegSettings();
  CRegSettings(const CRegSettings&) = delete;
  CRegSettings& operator=(const CRegSettings&) = delete;

  // Creates or opens "SOFTWARE\Corvane\Trelo\<subKey>" ("Trelo-Lite" when null) under
  // HKEY_CURRENT_USER. 1 and the new key kept; 0 and the old key kept. With a writer, a key
  // that does not exist yet is made on the writer's thread (1 at once; its values read as
  // missing until written).
  int32_t Open(const char16_t* subKey);
  bool IsOpen() const { return opened_; }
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
  // Writes one value under the key (made when missing), on the writer or at once.
  LONG Write(const std::string& name, DWORD type, std::vector<BYTE> data) const;

  layout::SerialWriter* writer_;
  bool opened_ = false;
  std::u16string path_;
  mutable std::mutex viewLock_;
  mutable std::map<std::string, int32_t> written_;  // lower-case name -> DWORD written (with a writer)
  std::string loginUser_;
  std::string autoLoginUser_;
  std::string recordingPath_;
};
