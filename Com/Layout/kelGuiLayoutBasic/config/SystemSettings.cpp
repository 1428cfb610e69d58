#include "Com/Layout/kelGuiLayoutBasic/config/SystemSettings.h"

#include "Com/Layout/kelGuiLayoutBasic/core/kit/LoadStatics.h"

namespace {
constexpr int32_t kLanguages[] = {1033, 1028, 2052};
}  // namespace

SystemSettingsModel::SystemSettingsModel(SettingsServices services) : s_(std::move(services)) {}

int32_t SystemSettingsModel::ParsePort(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  return ok ? value : 0;
}

bool SystemSettingsModel::IsPortAccepted(int32_t port) { return port == 80 || (port >= 1024 && port <= 65535); }

int32_t SystemSettingsModel::LanguageInUse(int32_t setting) {
  for (int32_t id : kLanguages)
    if (id == setting) return id;
  return kLanguages[0];
}

GeneralValues SystemSettingsModel::LoadGeneral() const {
  GeneralValues v;
  if (!s_.settings) return v;
  const CDbSqlite_SysEnv& e = *s_.settings;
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
  if (!s_.settings) return v;
  v.name = QString::fromStdU16String(s_.settings->systemName);
  v.port = QString::number(s_.settings->webServerPort);
  v.askSnapshotFolder = s_.settings->snapshotAutoSave != 0;
  return v;
}

bool SystemSettingsModel::StoreText(std::u16string& member, const QString& value, const char16_t* name) {
  const std::u16string text = value.toStdU16String();
  if (text == member) return true;
  if (s_.settings->SetStringValue(text.c_str(), name) != 1) return false;
  member = text;
  return true;
}

bool SystemSettingsModel::StoreInt(int32_t& member, int32_t value, const char16_t* name) {
  if (value == member) return true;
  if (s_.settings->SetInt(value, name) != 1) return false;
  member = value;
  return true;
}

bool SystemSettingsModel::ApplyPort(int32_t port, QWidget* owner) {
  if (!s_.setWebServerPort) return StoreInt(s_.settings->webServerPort, port, u"WebServerPort");
  const HRESULT r = s_.setWebServerPort(port, owner);
  return r == 0 || r == 1;
}

SaveOutcome SystemSettingsModel::SaveGeneral(const GeneralValues& v, const QString& nameLabel, QWidget* owner) {
  SaveOutcome out;
  if (!s_.settings) return out;
  CDbSqlite_SysEnv& e = *s_.settings;
  if (v.name.isEmpty()) return {txt::kFieldEmpty, nameLabel};
  const int32_t port = ParsePort(v.port);
  if (!IsPortAccepted(port)) return {txt::kPortRange};

  if (!StoreText(e.systemName, v.name, u"SystemName") || !StoreText(e.envSettingFile, v.settingsFile, u"EnvSettingFile"))
    return {txt::kSettingsNotStored};
  if (s_.refreshTitle) s_.refreshTitle();
  // A port the listener could not take was told in a message box; the rest is still stored.
  const bool portTaken = ApplyPort(port, owner);
  const bool autoUpgradeChanged = (e.autoUpgrade != 0) != v.autoUpgrade;
  if (!StoreInt(e.autoUpgrade, v.autoUpgrade ? 1 : 0, u"AutoUpgrade")) return {txt::kSettingsNotStored};
  if (autoUpgradeChanged && s_.autoUpgradeChanged) s_.autoUpgradeChanged(v.autoUpgrade);
  // A stored 0 means the system's language: only a choice that differs from what is shown counts.
  const bool languageChanged = v.language != LanguageInUse(e.languageType);
  if (languageChanged && !StoreInt(e.languageType, v.language, u"LanguageType")) return {txt::kSettingsNotStored};
  // Compared with what the box showed: a wish stored where nothing can decode is not undone by a
  // Save that left the box alone, and a box checked where nothing can decode changes nothing.
  const bool hardwareChanged = v.hardwareDecoding != HardwareDecodingInUse() && (!v.hardwareDecoding || Usable());
  if (hardwareChanged && !StoreInt(e.hardwareAccel, v.hardwareDecoding ? 1 : 0, u"HardwareAccel"))
    return {txt::kSettingsNotStored};
  if (hardwareChanged || languageChanged) {
    if (s_.restart) s_.restart(true);
    out.restarted = true;
    return out;
  }
  if (portTaken) out.notice = txt::kDataSaved;
  return out;
}

SaveOutcome SystemSettingsModel::SaveSystem(const SystemValues& v, const QString& nameLabel, QWidget* owner) {
  SaveOutcome out;
  if (!s_.settings) return out;
  CDbSqlite_SysEnv& e = *s_.settings;
  // An empty name is told, as the general page tells it, rather than ignored.
  if (v.name.isEmpty()) return {txt::kFieldEmpty, nameLabel};
  if (const char16_t c = FirstForbiddenChar(v.name, kForbiddenChars4)) {
    out.notice = txt::kForbiddenCharacters;
    out.forbidden = c;
    return out;
  }
  const int32_t port = ParsePort(v.port);
  if (!IsPortAccepted(port)) return {txt::kPortRange};
  if (!StoreText(e.systemName, v.name, u"SystemName") ||
      !StoreInt(e.snapshotAutoSave, v.askSnapshotFolder ? 1 : 0, u"SnapshotAutoSave"))
    return {txt::kSettingsNotStored};
  if (s_.refreshTitle) s_.refreshTitle();
  if (ApplyPort(port, owner)) out.notice = txt::kDataSaved;
  return out;
}

bool SystemSettingsModel::Usable() const { return s_.probeHardwareDecoding && s_.probeHardwareDecoding() == 1; }

bool SystemSettingsModel::HardwareDecodingInUse() const {
  return s_.settings && s_.settings->hardwareAccel != 0 && Usable();
}

bool SystemSettingsModel::ApplySystemHardwareDecoding(bool checked) {
  if (!s_.settings) return checked;
  CDbSqlite_SysEnv& e = *s_.settings;
  const bool shown = HardwareDecodingInUse();
  if (checked == shown) return checked;
  // Switched on only where hardware decoding can work; switched off always.
  if (checked && !Usable()) return shown;
  if (!StoreInt(e.hardwareAccel, checked ? 1 : 0, u"HardwareAccel")) return shown;
  if (s_.restart) s_.restart(true);
  return checked;
}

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
    default: o.notice = txt::kRestoreNotStored; break;
  }
  return o;
}

// ---------------------------------------------------------------- the pages' models

std::u16string SystemPageModel::FolderOf(Folder folder) const {
  const CDbSqlite_SysEnv* e = Services().settings;
  if (!e) return {};
  return folder == kRecordingFolder ? e->storageFolder : folder == kExportFolder ? e->videoExportFolder : e->snapshotFolder;
}

void SystemPageModel::ApplyFolder(Folder folder, const std::u16string& picked) {
  if (picked.empty()) return;
  const SettingsServices& s = Services();
  const auto& set = folder == kRecordingFolder ? s.setStorageFolder
                    : folder == kExportFolder  ? s.setExportFolder
                                               : s.setSnapshotFolder;
  if (set) set(picked.c_str());
}

SettingsFileValues SettingsFilePageModel::Load() const {
  SettingsFileValues v;
  if (!settings_) return v;
  v.encrypt = settings_->enableEncryption != 0;
  v.password = settings_->encryptionPw;
  v.file = settings_->envSettingFile;
  return v;
}

bool SettingsFilePageModel::IsDirty() const { return settings_ && !(values_ == Load()); }

bool SettingsFilePageModel::Apply() {
  if (!settings_) return false;
  bool stored = true;
  const int32_t encrypt = values_.encrypt ? 1 : 0;
  if (encrypt != settings_->enableEncryption) {
    if (settings_->SetIntValue(encrypt, u"EnableEncryption") == 1)
      settings_->enableEncryption = encrypt;
    else
      stored = false;
  }
  if (values_.password != settings_->encryptionPw) {
    if (settings_->SetStringValue(values_.password.c_str(), u"EncryptionPw") == 1)
      settings_->encryptionPw = values_.password;
    else
      stored = false;
  }
  if (values_.file != settings_->envSettingFile) {
    if (settings_->SetStringValue(values_.file.c_str(), u"EnvSettingFile") == 1)
      settings_->envSettingFile = values_.file;
    else
      stored = false;
  }
  return stored;
}
