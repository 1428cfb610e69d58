/*
 * Moves settings between the stored environment record and the plain values that the pages edit.
 * The load methods copy the record out. The save methods check the input first, then write only
 * the fields that differ, and answer with a SaveOutcome for the page to show. Env() is the record
 * reached through the host and is null when nothing is stored, so the public entry points test it
 * before the store helpers dereference it. The host carries out the effects, such as taking the
 * port, refreshing the title and restarting.
 */
#include "Com/Layout/kelGuiLayoutBasic/config/SystemSettings.h"

#include <filesystem>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutText.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LoadStatics.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/MessageStrip.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/SettingsRestoreKeeper.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "platform/gui/text.h"

namespace {
// The first entry is also the fallback of LanguageInUse, so the order matters.
constexpr int32_t kLanguages[] = {1033, 1028, 2052};
}  // namespace

// Spaces around the number are dropped, so " 8080 " gives 8080. Empty text, 12a or a number too
// large for an int gives 0, which IsPortAccepted refuses.
int32_t SystemSettingsModel::ParsePort(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  return ok ? value : 0;
}

// 80 is the one port accepted below 1024: 443 and 1023 are refused, 1024 and 65535 pass.
bool SystemSettingsModel::IsPortAccepted(int32_t port) { return port == 80 || (port >= 1024 && port <= 65535); }

// Maps any id outside the list to the first one: 2052 stays 2052, while 0 becomes 1033.
int32_t SystemSettingsModel::LanguageInUse(int32_t setting) {
  for (int32_t id : kLanguages)
    if (id == setting) return id;
  return kLanguages[0];
}

// Without a record the default values are returned. Language and hardware decoding are given as
// they take effect, not as stored, and SaveGeneral compares against the same two functions.
GeneralValues SystemSettingsModel::LoadGeneral() const {
  GeneralValues v;
  const CDbSqlite_SysEnv* stored = Env();
  if (!stored) return v;
  const CDbSqlite_SysEnv& e = *stored;
  v.name = QString::fromStdU16String(e.systemName);
  v.settingsFile = QString::fromStdU16String(e.envSettingFile);
  v.hardwareDecoding = HardwareDecodingInUse();
  v.port = QString::number(e.webServerPort);
  v.language = LanguageInUse(e.languageType);
  v.autoUpgrade = e.autoUpgrade != 0;
  return v;
}

SystemValues SystemSettingsModel::LoadSystem() const {
  SystemValues v;
  const CDbSqlite_SysEnv* e = Env();
  if (!e) return v;
  v.name = QString::fromStdU16String(e->systemName);
  v.port = QString::number(e->webServerPort);
  v.askSnapshotFolder = e->snapshotAutoSave != 0;
  return v;
}

bool SystemSettingsModel::StoreText(std::u16string CDbSqlite_SysEnv::*member, const QString& value,
                                    const char16_t* name) {
  // An unchanged text counts as success without a write. The caller must have checked Env(), which
  // is dereferenced here.
  const std::u16string text = value.toStdU16String();
  return text == Env()->*member || h_->StoreText(member, text, name);
}

// The same short cut and the same precondition as StoreText.
bool SystemSettingsModel::StoreInt(int32_t CDbSqlite_SysEnv::*member, int32_t value, const char16_t* name) {
  return value == Env()->*member || h_->StoreInt(member, value, name);
}

// Both 0 and 1 mean the port is in order; any other result makes the save end without the saved
// notice.
bool SystemSettingsModel::ApplyPort(int32_t port, QWidget* owner) {
  const HRESULT r = h_->SetWebServerPort(port, owner);
  return r == 0 || r == 1;
}

SaveOutcome SystemSettingsModel::SaveGeneral(const GeneralValues& v, const QString& nameLabel, QWidget* owner) {
  SaveOutcome out;
  if (!Env()) return out;
  // A reference to the live record, not a copy: a successful store changes what e shows, so old
  // and new must be compared before the matching StoreInt.
  const CDbSqlite_SysEnv& e = *Env();
  if (v.name.isEmpty()) return {txt::kFieldEmpty, nameLabel};
  const int32_t port = ParsePort(v.port);
  if (!IsPortAccepted(port)) return {txt::kPortRange};

  // Writes begin only after the name and port have passed. They stop at the first failure, and
  // fields written before it stay written.
  if (!StoreText(&CDbSqlite_SysEnv::systemName, v.name, u"SystemName") ||
      !StoreText(&CDbSqlite_SysEnv::envSettingFile, v.settingsFile, u"EnvSettingFile"))
    return {txt::kSettingsNotStored};
  h_->RefreshTitle();
  // A port the listener could not take was told in a message box; the rest is still stored.
  const bool portTaken = ApplyPort(port, owner);
  const bool autoUpgradeChanged = (e.autoUpgrade != 0) != v.autoUpgrade;
  if (!StoreInt(&CDbSqlite_SysEnv::autoUpgrade, v.autoUpgrade ? 1 : 0, u"AutoUpgrade"))
    return {txt::kSettingsNotStored};
  if (autoUpgradeChanged) h_->AutoUpgradeChanged(v.autoUpgrade);
  // A stored 0 means the system's language: only a choice that differs from what is shown counts.
  const bool languageChanged = v.language != LanguageInUse(e.languageType);
  if (languageChanged && !StoreInt(&CDbSqlite_SysEnv::languageType, v.language, u"LanguageType"))
    return {txt::kSettingsNotStored};
  // Compared with what the box showed: a wish stored where nothing can decode is not undone by a
  // Save that left the box alone, and a box checked where nothing can decode changes nothing.
  const bool hardwareChanged = v.hardwareDecoding != HardwareDecodingInUse() && (!v.hardwareDecoding || Usable());
  if (hardwareChanged && !StoreInt(&CDbSqlite_SysEnv::hardwareAccel, v.hardwareDecoding ? 1 : 0, u"HardwareAccel"))
    return {txt::kSettingsNotStored};
  // Only these two settings need a restart, and it comes last so that everything else is stored by
  // then. The notice stays 0, since ShowSaveOutcome returns early on restarted.
  if (hardwareChanged || languageChanged) {
    h_->Restart(true);
    out.restarted = true;
    return out;
  }
  // If the port was not taken the notice stays 0, which makes the page clear its strip instead of
  // claiming success.
  if (portTaken) out.notice = txt::kDataSaved;
  return out;
}

SaveOutcome SystemSettingsModel::SaveSystem(const SystemValues& v, const QString& nameLabel, QWidget* owner) {
  SaveOutcome out;
  if (!Env()) return out;
  // An empty name is told, as the general page tells it, rather than ignored.
  if (v.name.isEmpty()) return {txt::kFieldEmpty, nameLabel};
  // A zero character means none was found. Otherwise the first offending one goes back for the
  // message box, before anything is stored.
  if (const char16_t c = FirstForbiddenChar(v.name, kForbiddenChars4)) {
    out.notice = txt::kForbiddenCharacters;
    out.forbidden = c;
    return out;
  }
  const int32_t port = ParsePort(v.port);
  if (!IsPortAccepted(port)) return {txt::kPortRange};
  if (!StoreText(&CDbSqlite_SysEnv::systemName, v.name, u"SystemName") ||
      !StoreInt(&CDbSqlite_SysEnv::snapshotAutoSave, v.askSnapshotFolder ? 1 : 0, u"SnapshotAutoSave"))
    return {txt::kSettingsNotStored};
  h_->RefreshTitle();
  if (ApplyPort(port, owner)) out.notice = txt::kDataSaved;
  return out;
}

// Only a probe result of 1 counts as usable; no host means no.
bool SystemSettingsModel::Usable() const { return h_ && h_->ProbeHardwareDecoding() == 1; }

// The probe stands last so that it runs only when the setting is on.
bool SystemSettingsModel::HardwareDecodingInUse() const { return Env() && Env()->hardwareAccel != 0 && Usable(); }

// Returns the state the check box should show, which is the old one if the change is refused or
// cannot be stored. A click that matches the present state neither writes nor restarts.
bool SystemSettingsModel::ApplySystemHardwareDecoding(bool checked) {
  if (!Env()) return checked;
  const bool shown = HardwareDecodingInUse();
  if (checked == shown) return checked;
  // Switched on only where hardware decoding can work; switched off always.
  if (checked && !Usable()) return shown;
  if (!StoreInt(&CDbSqlite_SysEnv::hardwareAccel, checked ? 1 : 0, u"HardwareAccel")) return shown;
  h_->Restart(true);
  return checked;
}

// Meant for failures: the caller deals with S_OK and kFolderKept itself. A code not listed falls
// to the general not-stored notice.
SaveOutcome SystemSettingsModel::RestoreRefusal(HRESULT result, const std::string& why) {
  SaveOutcome o;
  switch (result) {
    case SettingsRestoreKeeper::kReadFailed: o.notice = txt::kSettingsFileUnreadable; break;
    case SettingsRestoreKeeper::kBadSettingsFile: o.notice = txt::kSettingsFileNotWhole; break;
    case SettingsRestoreKeeper::kNotRegularFile: o.notice = txt::kSettingsFileNotAFile; break;
    case SettingsRestoreKeeper::kLinkOutside: o.notice = txt::kSettingsFileLinkOutside; break;
    case SettingsRestoreKeeper::kTooLarge: o.notice = txt::kSettingsFileTooLarge; break;
    case SettingsRestoreKeeper::kSchemaDiffers:
      o.notice = txt::kSettingsDoNotFit;
      // Names from the file: a line of the strip at most.
      o.argument = QString::fromStdString(why).left(80);
      break;
    case SettingsRestoreKeeper::kNoAdministrator: o.notice = txt::kSettingsNoAdministrator; break;
    case SettingsRestoreKeeper::kAdminPasswordUnusable: o.notice = txt::kSettingsAdminPasswordUnusable; break;
    case SettingsRestoreKeeper::kAdminNameUntypable: o.notice = txt::kSettingsAdminNameUntypable; break;
    default: o.notice = txt::kRestoreNotStored; break;
  }
  return o;
}

QString SystemSettingsModel::RestoreQuestion(const QString& file, const std::string& database) {
  // The question names the folder that holds the database, so /data/env.db gives /data.
  const std::string folder = std::filesystem::path(database).parent_path().string();
  return QString::fromStdU16String(FormatCatalogueText(layout::TextU16(txt::kRestoreQuestion),
                                                       {file.toStdU16String(), text::Utf8ToUtf16(folder)}));
}

// ---------------------------------------------------------------- the pages' models

std::u16string SystemPageModel::FolderOf(Folder folder) const {
  // No host or no record gives an empty path; a value other than recording or export reads the
  // snapshot folder.
  const CDbSqlite_SysEnv* e = Host() ? Host()->Stored() : nullptr;
  if (!e) return {};
  return folder == kRecordingFolder ? e->storageFolder : folder == kExportFolder ? e->videoExportFolder : e->snapshotFolder;
}

void SystemPageModel::ApplyFolder(Folder folder, const std::u16string& picked) {
  ISystemSettingsHost* host = Host();
  // An empty pick is ignored, so a folder setting cannot be blanked from here.
  if (picked.empty() || !host) return;
  if (folder == kRecordingFolder) host->SetStorageFolder(picked);
  else if (folder == kExportFolder) host->SetExportFolder(picked);
  else host->SetSnapshotFolder(picked);
}

bool SystemPageModel::AsksFirst(Folder folder, const std::u16string& picked) const {
  // Paths are compared as plain text: /rec and /rec/ count as different and bring up the question.
  return folder == kRecordingFolder && !picked.empty() && Host() && Host()->Stored() &&
         picked != FolderOf(kRecordingFolder);
}

SettingsFileValues SettingsFilePageModel::Load() const {
  SettingsFileValues v;
  // HasStore must come first, since the next line dereferences the stored record.
  if (!HasStore()) return v;
  const CDbSqlite_SysEnv& e = *host_->Stored();
  v.encrypt = e.enableEncryption != 0;
  v.password = e.encryptionPw;
  v.file = e.envSettingFile;
  return v;
}

// Compares with a fresh Load each time, so the page stops being dirty as soon as the record holds
// the same values.
bool SettingsFilePageModel::IsDirty() const { return HasStore() && !(values_ == Load()); }

bool SettingsFilePageModel::Apply() {
  if (!HasStore()) return false;
  const SettingsFileValues stored = Load();
  // Results are gathered with &= so that a failed field does not keep the later ones from being
  // tried; one failure still makes the answer false.
  bool ok = true;
  if (values_.encrypt != stored.encrypt)
    ok &= host_->StoreInt(&CDbSqlite_SysEnv::enableEncryption, values_.encrypt ? 1 : 0, u"EnableEncryption");
  if (values_.password != stored.password)
    ok &= host_->StoreText(&CDbSqlite_SysEnv::encryptionPw, values_.password, u"EncryptionPw");
  if (values_.file != stored.file)
    ok &= host_->StoreText(&CDbSqlite_SysEnv::envSettingFile, values_.file, u"EnvSettingFile");
  return ok;
}

// ---------------------------------------------------------------- the settings object as a host

bool SettingsObjectHost::StoreInt(int32_t CDbSqlite_SysEnv::*member, int32_t value, const char16_t* name) {
  // The setting is written first and the record in memory follows only on result 1. After a
  // failure the record keeps the old value, so the next save still sees a difference and tries
  // again.
  if (!settings_ || settings_->SetInt(value, name) != 1) return false;
  settings_->*member = value;
  return true;
}

bool SettingsObjectHost::StoreText(std::u16string CDbSqlite_SysEnv::*member, const std::u16string& value,
                                   const char16_t* name) {
  // The same order as in StoreInt, for the same reason.
  if (!settings_ || settings_->SetStringValue(value.c_str(), name) != 1) return false;
  settings_->*member = value;
  return true;
}
