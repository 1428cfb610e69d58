#include "Com/Layout/kelGuiLayoutBasic/campages/SystemModel.h"

#include <netdb.h>
#include <sys/socket.h>

#include <filesystem>
#include <memory>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/SettingFields.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/MessageStrip.h"
#include "platform/gui/text.h"
#include "res/text_ids.h"

using campages::Str;

namespace {
SystemModel::DateTime FromQt(const QDateTime& t) {
  const QDate d = t.date();
  const QTime c = t.time();
  return {d.year(), d.month(), d.day(), c.hour(), c.minute(), c.second()};
}

bool OnlyDigitsAndDots(const std::u16string& text) {
  if (text.empty()) return false;
  for (char16_t c : text)
    if (c != u'.' && (c < u'0' || c > u'9')) return false;
  return true;
}

// Whether the name resolves. It may wait on the network: the request line's work only.
HRESULT LookUpHost(const std::u16string& name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const std::string utf8 = text::Utf16ToUtf8(name);
  if (utf8.empty() || getaddrinfo(utf8.c_str(), nullptr, &hints, &found) != 0) return E_FAIL;
  freeaddrinfo(found);
  return 0;
}
}  // namespace

bool IsRegularFile(const std::u16string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(std::filesystem::path(text::Utf16ToUtf8(path)), ec);
}

void SystemModel::OnLoad() {
  const CameraSettingsRecord& r = *Record();
  firmwareVersion = r.info.firmwareVersion;
  zones.clear();
  for (const auto& [id, name] : r.timeZones) zones.push_back({id, name});
  const SysTimeSettingsRecord& t = r.sysTime;
  zoneId = t.timeZoneId;
  mode = t.ntpUsedIndex;
  ntpServer = t.ntpServer;
  daylightSaving = t.dayLightSavingEn != 0;
  picked = loadedPcTime_ = FromQt(clock());
  // Only a camera that takes a manual time offers the choice.
  modeEditable = (t.supportMethod & 2) != 0;
  if (!modeEditable) mode = kNtp;
  const DateTimeRecord& c = t.currentSysTime;
  cameraTime = {c.year, c.month, c.day, c.hour, c.minute, c.second};
  firmwarePath.clear();
  autoCheck = r.autoFirmwareCheck > 0;
  Changed();
  if (r.autoFirmwareCheck >= 0) return;
  // The settings read does not bring the automatic check: asked once per camera record.
  Read<FirmwareReleaseInfo>(&CameraHttpApiFacade::GetFirmwareReleaseInfo,
                            [this](const FirmwareReleaseInfo& info, bool current) {
                              if (CameraSettingsRecord* rec = Record())
                                rec->autoFirmwareCheck = info.autoUpdate ? 1 : 0;
                              if (!current) return;
                              autoCheck = info.autoUpdate != 0;
                              Changed();
                            });
}

void SystemModel::SyncWithPc() {
  picked = FromQt(clock());
  Changed();
}

void SystemModel::ApplyTime() {
  host_.NoticeText(u"");
  if (!Loaded()) return;
  if (mode == kNtp && ntpServer.empty()) {
    host_.Notice(txt::kEntryEmpty);
    return;
  }
  // Addresses are taken as they stand. A manual time uses no server: the field is hidden then,
  // and a name the operator can neither see nor change must not refuse the time.
  if (mode == kManual || OnlyDigitsAndDots(ntpServer)) {
    SendTime();
    return;
  }
  Ask([server = ntpServer](CameraHttpApiFacade&, const CameraLogin&) { return LookUpHost(server); },
      [this](HRESULT hr, bool current) {
        if (hr != 0) {
          host_.NoticeText(FormatCatalogueText(Str(txt::kFieldIncorrect), {Str(txt::kCamNtpServer)}));
          return;
        }
        if (current) SendTime();
      });
}

void SystemModel::SendTime() {
  const SysTimeSettingsRecord& t = Record()->sysTime;
  const bool changed = mode != t.ntpUsedIndex || zoneId != t.timeZoneId ||
                       daylightSaving != (t.dayLightSavingEn != 0) || (mode == kNtp && ntpServer != t.ntpServer) ||
                       !(picked == loadedPcTime_);
  if (!changed) return;
  SysTimeSettingsRecord sent;
  sent.ntpUsedIndex = mode;
  sent.timeZoneId = zoneId;
  sent.ntpServer = ntpServer;
  sent.dayLightSavingEn = daylightSaving ? 1 : 0;
  const camapi::CameraClock clock{picked.year, picked.month, picked.day, picked.hour, picked.minute, picked.second};
  const std::string body = camapi::SysTimeBody(sent, clock);
  SendJson(u"/json/SetSysTimeSetting", body, [this](HRESULT hr, bool) {
    host_.NoticeDialog(hr == 0 ? txt::kCamTimeSet : txt::kCamTimeFailed);
    ReadClock();
  });
}

void SystemModel::ReadClock() {
  Read<SysTimeSettingsRecord>(&CameraHttpApiFacade::GetSysTimeSetting,
                              [this](const SysTimeSettingsRecord& read, bool current) {
                                if (CameraSettingsRecord* rec = Record()) rec->sysTime = read;
                                if (!current) return;
                                const DateTimeRecord& c = read.currentSysTime;
                                cameraTime = {c.year, c.month, c.day, c.hour, c.minute, c.second};
                                Changed();
                              });
}

bool SystemModel::FirmwareApplyHasWork() const {
  return Loaded() && (autoCheck != (Record()->autoFirmwareCheck > 0) || !firmwarePath.empty());
}

void SystemModel::ApplyFirmware() {
  if (!Loaded()) return;
  if (autoCheck == (Record()->autoFirmwareCheck > 0)) {
    // Nothing to switch and no file to send: nothing was tried, so nothing "failed".
    if (!IsRegularFile(firmwarePath)) {
      host_.Notice(txt::kCamFirmwareFileMissing);
      return;
    }
    UploadFirmware(false);
    return;
  }
  const bool wanted = autoCheck;
  SendJson(u"/json/SetAutoFirmwareUpdate", camapi::AutoFirmwareUpdateBody(wanted),
           [this, wanted](HRESULT hr, bool current) {
             if (hr == 0) {
               if (CameraSettingsRecord* rec = Record()) rec->autoFirmwareCheck = wanted ? 1 : 0;
               Changed();  // Apply has nothing more to do without a file
             } else if (current) {
               autoCheck = !wanted;  // the box shows what the camera keeps
               Changed();
             }
             UploadFirmware(hr == 0);
           });
}

void SystemModel::UploadFirmware(bool autoChecked) {
  if (!IsRegularFile(firmwarePath)) {
    // No file (or one that is gone): the answer is the automatic check's.
    host_.NoticeDialog(autoChecked ? txt::kCamAutoCheckSet : txt::kCamAutoCheckFailed);
    return;
  }
  Ask(
      [path = firmwarePath](CameraHttpApiFacade& f, const CameraLogin& c) {
        return f.GetFwUpgradeURL(c, path.c_str());
      },
      [this](HRESULT hr, bool) { host_.MessageBox(txt::kFirmwareUpgradeCaption, hr == 0 ? txt::kCamFirmwareUpgrading : txt::kCamFirmwareFailed); }, txt::kCamFirmwareChecking);
}

void SystemModel::Backup(const std::u16string& target) {
  if (!Loaded() || target.empty()) return;
  Ask(
      [target](CameraHttpApiFacade& f, const CameraLogin& c) {
        return f.DownloadDeviceConfigFile(c, target.c_str());
      },
      [this](HRESULT hr, bool) { host_.Notice(hr == 0 ? txt::kBackupDone : txt::kBackupFailed); });
}

void SystemModel::Restore() {
  if (!Loaded() || !IsRegularFile(configPath)) return;
  Ask(
      [path = configPath](CameraHttpApiFacade& f, const CameraLogin& c) {
        return f.GetConfigUpgradeURL(c, path.c_str());
      },
      [this](HRESULT hr, bool) { host_.NoticeDialog(hr == 0 ? txt::kCamRestoring : txt::kCamRestoreFailed); });
}

void SystemModel::Reboot() {
  if (!Loaded()) return;
  SendJson(u"/json/Reboot", std::nullopt, [this](HRESULT hr, bool) { host_.NoticeDialog(hr == 0 ? txt::kCamRebooting : txt::kCamRebootFailed); });
}

std::u16string SystemModel::DefaultConfigName() const {
  std::u16string name;
  if (const DeviceRow* d = Device())
    for (const char16_t* c = d->sName; *c && name.size() < 64; ++c) {
      const bool plain = (*c >= u'0' && *c <= u'9') || (*c >= u'a' && *c <= u'z') || (*c >= u'A' && *c <= u'Z') ||
                         *c == u'-' || *c == u'_';
      name += plain ? *c : u'_';
    }
  if (name.empty()) name = u"camera";
  return name + u"." + kConfigExtension;
}
