// What the system and general pages of the configuration window read, check and store: the
// system name, the web-server port, hardware decoding, the display language, automatic
// upgrades and the folders, with the notices the pages show. No widget here: the pages hand
// in what their controls hold and show what comes back.
//
//   SystemSettingsModel model(&host);   // host: the program, ISystemSettingsHost
//   GeneralValues v = model.LoadGeneral();
//   v.port = u"8890";
//   SaveOutcome o = model.SaveGeneral(v, page);   // the listener moves to 8890, notice 10008
//
// A setting is written only when it changed. A page's Save stops at the first problem, before
// anything is stored.
#pragma once
#include <QString>
#include <QWidget>

#include <string>

#include "Com/Layout/kelGuiLayoutBasic/config/FolderQuestion.h"
#include "Com/Layout/kelGuiLayoutBasic/config/SystemSettingsHost.h"
#include "res/text_ids.h"

// The general page's fields.
struct GeneralValues {
  bool operator==(const GeneralValues&) const = default;
  QString name;
  QString settingsFile;
  bool hardwareDecoding = false;
  QString port;
  int32_t language = 1033;  // a locale identifier: 1033, 1028, 2052
  bool autoUpgrade = true;
};

// The system page's fields that Save reads (folders and hardware decoding apply at once).
struct SystemValues {
  bool operator==(const SystemValues&) const = default;
  QString name;
  QString port;
  bool askSnapshotFolder = true;
};

// What a Save (or an action applied at once) leaves for the page to show.
struct SaveOutcome {
  uint32_t notice = 0;      // a text of the string table for the strip, 0 none
  QString argument{};       // fills the notice's "%s"
  char16_t forbidden = 0;   // 13004: this character may not be used (a message box)
  bool restarted = false;   // the program restarts (the page shows nothing more)
};

class SystemSettingsModel {
 public:
  static constexpr int kMaxNameChars = 32;
  static constexpr int kMaxPortChars = 5;

  // Without a host or its settings the pages show and store nothing.
  explicit SystemSettingsModel(ISystemSettingsHost* host) : h_(host) {}
  ISystemSettingsHost* Host() const { return h_; }

  GeneralValues LoadGeneral() const;
  SystemValues LoadSystem() const;
  // `nameLabel` is the name label's text for "%s" of 10009.
  SaveOutcome SaveGeneral(const GeneralValues& values, const QString& nameLabel, QWidget* owner);
  SaveOutcome SaveSystem(const SystemValues& values, const QString& nameLabel, QWidget* owner);
  // The system page's hardware-decoding box, applied at once: the state the box shows after
  // the click (a box checked without usable hardware decoding springs back).
  bool ApplySystemHardwareDecoding(bool checked);
  // What both pages show for the one setting: on where it is wanted and can work.
  bool HardwareDecodingInUse() const;

  // The port's text as a number; text that is no number gives 0.
  static int32_t ParsePort(const QString& text);
  // 80, or 1024 to 65535.
  static bool IsPortAccepted(int32_t port);
  // What the general page says of a restore that SettingsRestoreKeeper::Restore refused with
  // `result`; `why` is what differs in the settings file's schema.
  static SaveOutcome RestoreRefusal(HRESULT result, const std::string& why);
  // What Upload asks before it restores `file`: what is replaced, that the program restarts, and
  // where the settings in use now are kept (the folder of the settings database `database`).
  static QString RestoreQuestion(const QString& file, const std::string& database);
  // The language identifiers of the list (1033 when the setting holds 0 or another value).
  static int32_t LanguageInUse(int32_t setting);

 private:
  // The settings in use, null without them.
  const CDbSqlite_SysEnv* Env() const { return h_ ? h_->Stored() : nullptr; }
  // A value equal to the stored one is not written again.
  bool StoreText(std::u16string CDbSqlite_SysEnv::*member, const QString& value, const char16_t* name);
  bool StoreInt(int32_t CDbSqlite_SysEnv::*member, int32_t value, const char16_t* name);
  // Stores the port through the program: false when the listener could not take it.
  bool ApplyPort(int32_t port, QWidget* owner);
  // Hardware decoding can work on this computer.
  bool Usable() const;

  ISystemSettingsHost* h_;
};

// A page of fields that Apply checks and stores through SystemSettingsModel (`Read` loads
// them, `Save` checks and stores them): the fields as the operator changed them, compared with
// what is stored, which Apply reads again afterwards.
template <class V, V (SystemSettingsModel::*Read)() const,
          SaveOutcome (SystemSettingsModel::*Save)(const V&, const QString&, QWidget*)>
class SettingsFormModel {
 public:
  explicit SettingsFormModel(ISystemSettingsHost* host) : settings_(host) {}
  const V& Load() {
    loaded_ = (settings_.*Read)();
    values_ = loaded_;
    return values_;
  }
  V& Values() { return values_; }
  const V& Values() const { return values_; }
  bool IsDirty() const { return !(values_ == loaded_); }
  // `nameLabel` fills "%s" of 10009; a box a store opens is over `owner`.
  SaveOutcome Apply(const QString& nameLabel, QWidget* owner) {
    const SaveOutcome out = (settings_.*Save)(values_, nameLabel, owner);
    loaded_ = (settings_.*Read)();
    return out;
  }
  SystemSettingsModel& Settings() { return settings_; }
  ISystemSettingsHost* Host() const { return settings_.Host(); }

 private:
  SystemSettingsModel settings_;
  V loaded_, values_;
};

// The general page's model (SystemSettingsModel::SaveGeneral).
using GeneralPageModel =
    SettingsFormModel<GeneralValues, &SystemSettingsModel::LoadGeneral, &SystemSettingsModel::SaveGeneral>;

// The system page's model: the name, the port and the snapshot question are stored by Apply
// (SystemSettingsModel::SaveSystem); a folder and hardware decoding are applied at once.
class SystemPageModel
    : public SettingsFormModel<SystemValues, &SystemSettingsModel::LoadSystem, &SystemSettingsModel::SaveSystem> {
 public:
  enum Folder : int { kRecordingFolder = 0, kExportFolder, kSnapshotFolder, kFolders };

  using SettingsFormModel::SettingsFormModel;
  // The folder as stored; empty without settings.
  std::u16string FolderOf(Folder folder) const;
  // A folder the operator picked, handed to the program at once (a new recording folder
  // restarts it); an empty pick changes nothing.
  void ApplyFolder(Folder folder, const std::u16string& picked);
  // A pick that moves the recordings to another folder: the operator is asked first.
  bool AsksFirst(Folder folder, const std::u16string& picked) const;
  // What is asked before the recordings move to `picked`, which holds `contents`.
  QString MoveQuestion(const std::u16string& picked, const FolderContents& contents) const {
    return folder_question::Question(FolderOf(kRecordingFolder), picked, contents);
  }
  // The hardware-decoding box, applied at once: the state it shows after the click.
  bool ApplyHardwareDecoding(bool checked) { return Settings().ApplySystemHardwareDecoding(checked); }
};

// The settings file's own page: whether a backup is encrypted, its password and the file to
// restore, each stored by Apply as soon as the operator changes it.
struct SettingsFileValues {
  bool encrypt = false;       // EnableEncryption
  std::u16string password;    // EncryptionPw
  std::u16string file;        // EnvSettingFile
  bool operator==(const SettingsFileValues&) const = default;
};

class SettingsFilePageModel {
 public:
  explicit SettingsFilePageModel(ISystemSettingsHost* host) : host_(host) {}
  bool HasStore() const { return host_ && host_->Stored(); }
  SettingsFileValues Load() const;
  SettingsFileValues& Values() { return values_; }
  const SettingsFileValues& Values() const { return values_; }
  // A value differs from the stored one (its store failed).
  bool IsDirty() const;
  // Stores each value that differs; false when a store failed (the setting keeps its value).
  bool Apply();

 private:
  ISystemSettingsHost* host_;
  SettingsFileValues values_;
};
