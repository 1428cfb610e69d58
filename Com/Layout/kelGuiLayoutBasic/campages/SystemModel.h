// The camera's System page without its widgets: the camera's clock (time zone, NTP server or a
// date and time of the operator's, daylight saving), its firmware (an upload, the automatic
// check), its configuration (backed up into a file, restored from one) and a reboot.
//
//   SystemModel m(host);
//   m.Load();  m.mode = SystemModel::kManual;  m.SyncWithPc();  m.ApplyTime();
//
// The time zone is chosen and sent by the zone's id (cameras number their zones with gaps).
// The NTP server's name is looked up on the request line, never on the GUI thread; every text
// goes into the request as a JSON string. Firmware and configuration files are Linux paths.
#pragma once
#include <QDateTime>

#include <functional>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/campages/CameraPage.h"
#include "res/text_ids.h"

class SystemModel : public CameraPageModel {
 public:
  enum Mode : int32_t { kNtp = 0, kManual = 1 };
  struct Zone {
    int32_t id = 0;
    std::u16string name;
  };
  struct DateTime {
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool operator==(const DateTime&) const = default;
  };

  explicit SystemModel(CameraPageHost& host) : CameraPageModel(host) {}

  // The operator's edits go straight into these; the view shows them.
  std::u16string firmwareVersion;
  std::vector<Zone> zones;  // ascending by id
  int32_t zoneId = 0;       // the chosen zone
  int32_t mode = kNtp;
  bool modeEditable = true;  // the camera takes a manual time
  std::u16string ntpServer;
  bool daylightSaving = false;
  DateTime picked;              // the date and time pickers
  DateTime cameraTime;          // the camera's clock as last read
  bool autoCheck = false;       // "Automatically check latest version"
  std::u16string firmwarePath;  // chosen firmware file (empty: none)
  std::u16string configPath;    // chosen configuration file

  // The local time now (tests set their own clock).
  std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

  // "Synchronize with PC": both pickers to the local time now.
  void SyncWithPc();
  // Sends the time settings when they changed (in NTP mode an empty server is refused and a
  // server name that does not resolve is reported); the answer in a notice dialog, then the
  // camera's clock is read again.
  void ApplyTime();
  // The automatic check when it changed, then the chosen firmware file (a regular file) is
  // uploaded; the results in a notice dialog or box. With the check unchanged and no file that
  // exists, nothing is sent and the notice strip asks for a file.
  void ApplyFirmware();
  // Whether the firmware Apply has anything to do: the check switched or a file chosen.
  bool FirmwareApplyHasWork() const;
  // Downloads the camera's configuration into `target`.
  void Backup(const std::u16string& target);
  // Uploads the chosen configuration file (nothing without one).
  void Restore();
  void Reboot();

  // The configuration files' extension and a proposed file name for a backup.
  static constexpr const char16_t* kConfigExtension = u"bin";
  std::u16string DefaultConfigName() const;

 protected:
  void OnLoad() override;

 private:
  void SendTime();
  void ReadClock();
  void UploadFirmware(bool autoChecked);

  DateTime loadedPcTime_;
};

// Whether a path names a regular file that exists.
bool IsRegularFile(const std::u16string& path);
