// The settings table SysEnv: name/value rows, each setting a typed member with
// a built-in default.
#pragma once
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/storage/DbSqlite.h"

class CDbSqlite_SysEnv : public CDbSqlite, public __kaiDbQueryResult {
 protected:
  // The table this object stands for (the sink part has its own tableName).
  using CDbSqlite::tableName;

 public:
  explicit CDbSqlite_SysEnv(const char16_t* tableName = u"SysEnv");

  // Writes the default rows that must exist, then reads every row. 0.
  int32_t Load() override;
  // Write one setting by name; a key without a row gets its row. 1/0.
  int32_t SetIntValue(int32_t value, const char16_t* name) override;
  int32_t SetStringValue(const char16_t* value, const char16_t* name) override;
  int32_t SetInt(int32_t value, const char16_t* name);
  int32_t InsertIntIfMissing(int32_t value, const char16_t* name);
  int32_t InsertStringIfMissing(const char16_t* value, const char16_t* name);

  int32_t OnQueryRow(__kaiDbQueryResult* request, CppSQLite3Query& row) override;

  // Reads one name/value pair into the members (names compared without case).
  void ReadSettingRow(const std::u16string& name, const std::u16string& value);
  void ParsePageSwitcherSetting(const std::u16string& value);

  int32_t selectedLayoutIndex = 102;       // "SelectedLayoutIndex"
  int32_t maxLiveChannels = 16;            // "MaxLiveChannels"
  int32_t languageType = 0;                // "LanguageType" (0 read: the system's language)
  std::u16string systemName;               // "SystemName"
  std::u16string emapBkImageFile;          // "EmapBkImageFile"
  std::u16string storageFolder;            // "StorageFolder"
  std::u16string videoExportFolder;        // "VideoExportFolder"
  // The maker's Ed25519 public key (PEM) that a downloaded update must be signed with; no row,
  // no update is ever offered.
  std::u16string updatePublicKey;          // "UpdatePublicKey"
  // The maker's update server: "https://host[:port]", a bare host (HTTPS) or an http:// URL; no
  // row, no check reaches anyone.
  std::u16string updateServer;             // "UpdateServer"
  std::u16string snapshotFolder;           // "SnapshotFolder"
  int32_t snapshotAutoSave = 1;            // "SnapshotAutoSave"
  int32_t webServerPort = 8888;            // "WebServerPort"
  int32_t enableEncryption = 0;            // "EnableEncryption"
  std::u16string encryptionPw;             // "EncryptionPw"
  std::u16string exportEncryptionPath;     // "ExportEncryptionPath"
  std::u16string envSettingFile;           // "EnvSettingFile"
  int32_t hardwareAccel = 1;               // "HardwareAccel"
  int32_t autoUpgrade = 1;                 // "AutoUpgrade"
  int32_t maxRecSize = 0;                  // "MaxRecSize", gigabytes
  int32_t recPercentageToOverwrite = 80;   // "RecPercentageToOverwrite"
  int32_t recordingOverwrite = 1;          // "RecordingOverwrite"
  int32_t pageSwitcherLeft = 0;            // "PageSwitcherSetting" wnd_left
  int32_t pageSwitcherTop = 0;             // "PageSwitcherSetting" wnd_top
  int32_t pageSwitcherValue3 = 0;
  int32_t pageSwitcherValue4 = 0;
  std::u16string viewLayoutPageIndex;      // "ViewLayoutPageIndex", JSON
  std::u16string playSndState;             // "PlaySndState"

 private:
  int32_t WriteValue(const SqlArg& value, const char16_t* name);
};

// Creates a folder and its missing parents, one level at a time; failures and
// existing folders are ignored. A doubled or trailing separator ends the walk.
void CreateDirectoryPath(const char16_t* path);

namespace storage {
// The user's language as a Windows language identifier (1033, 2052, 1028...).
int32_t DefaultLanguageId();
// Decimal integer at the start of a text (sign and digits); 0 otherwise.
int32_t ParseLeadingInt(std::u16string_view text);
}  // namespace storage
