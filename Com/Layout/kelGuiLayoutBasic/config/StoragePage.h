// The storage page of the configuration window ("Video"): the recording, export and snapshot
// folders, the largest size the recording folder may reach, whether and from what fill recording
// overwrites its oldest clips, and a gauge of the recording drive (recorded, available / total,
// the figures df shows). Saving stores what changed; a new recording folder restarts the program
// through the launcher into it.
//
//   auto* page = new CpConfigSysVideo(window, host);   // host: what the page changes, IStorageHost
//
// The drive is measured off the GUI thread (a network folder that hangs holds only its worker),
// and a new recording folder is tried before anything is stored: one that cannot be written is
// refused with a message and nothing changes; a good one is taken only once the operator answered
// the question of what it does to the recordings made so far. StoragePageModel (with the rules of storage_plan)
// holds the page's logic without widgets.
#pragma once
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/config/ConfigWindow.h"
#include "Com/Layout/kelGuiLayoutBasic/config/FolderQuestion.h"
#include "Com/Layout/kelGuiLayoutBasic/config/PageParts.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/AdvButton.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/ButtonST.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/ComboBoxSP.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/StorageSpace.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/CameraWorker.h"

// The page's settings (table SysEnv).
struct StorageSettings {
  std::u16string recordingFolder;  // StorageFolder
  std::u16string exportFolder;     // VideoExportFolder
  std::u16string snapshotFolder;   // SnapshotFolder
  int32_t snapshotAsk = 1;         // SnapshotAutoSave: 1 asks where to save a snapshot
  int32_t maxRecSize = 0;          // MaxRecSize, GB
  int32_t percent = 80;            // RecPercentageToOverwrite
  int32_t overwrite = 1;           // RecordingOverwrite
};

// What the page changes in the program. The layout component's is over its narrow interfaces.
struct IStorageHost {
  virtual ~IStorageHost() = default;
  virtual StorageSettings Stored() = 0;
  virtual void SetSnapshotAsk(int32_t ask) = 0;
  virtual void SetExportFolder(const std::u16string& folder) = 0;
  virtual void SetSnapshotFolder(const std::u16string& folder) = 0;
  // Logs it, stores it and hands the size at which recording stops to the archive.
  virtual void SetMaxRecSize(int32_t gib) = 0;
  // Logs it and stores it.
  virtual void SetOverwritePercent(int32_t percent) = 0;
  // The size at which the archive starts overwriting: gib x 2^30 x percent / 100 bytes.
  virtual void ChangeSweepingSize(int32_t gib, int32_t percent) = 0;
  virtual void SetOverwrite(int32_t on) = 0;
  // Stores the folder and restarts the program through the launcher (when it changed).
  virtual void SetStorageFolder(const std::u16string& folder) = 0;
};

// The page's look at the recording folder: its drive (storage_space::ReadDrive), and what a new
// folder held before Save tried it.
struct DriveReading : storage_space::DriveReading {
  FolderContents contents;
};

namespace storage_plan {
inline constexpr uint64_t kGiB = uint64_t(1) << 30;
inline constexpr uint64_t kQuarterGiB = uint64_t(1) << 28;

// storage_space::ReadDrive, as the page keeps it (Save adds what the folder holds).
inline DriveReading ReadDrive(const std::u16string& folder, bool tryWrite) {
  DriveReading r;
  static_cast<storage_space::DriveReading&>(r) = storage_space::ReadDrive(folder, tryWrite);
  return r;
}

// The overwrite percentages offered: 95 above 2 TiB of available plus recorded bytes, 90 above
// 1 TiB, then 80, 70, 60 and 50.
std::vector<int32_t> PercentChoices(uint64_t available, int64_t recorded);
// "<available>GB / <total>GB", whole GiB cut down.
std::u16string DriveText(uint64_t available, uint64_t total);
// "<recorded>GB", a fraction of three quarters or more counting as a whole GiB.
std::u16string RecordedText(int64_t recorded);

// The check of the size text: 0 when good, 147 for a character that is not a digit, 148 for a
// size below 1 or above the limit ((recorded + available - 256 MiB) in whole GiB).
struct SizeCheck {
  uint32_t message = 0;
  int32_t size = 0;
  int64_t limit = 0;
};
SizeCheck CheckSize(const std::u16string& text, int64_t recorded, uint64_t available);

// What Save changes, in this order.
struct SaveSteps {
  bool snapshotAsk = false;
  bool folders = false;       // the export and snapshot folders (each stored only when changed)
  bool maxSize = false;       // logged, stored, "max_size" written, the stop size handed on
  bool percent = false;       // logged and stored
  bool sweepingSize = false;  // after a new size or percentage
  bool overwrite = false;
  bool recordingFolder = false;  // last: the program restarts
};
SaveSteps PlanSave(const StorageSettings& stored, const StorageSettings& page);
}  // namespace storage_plan

// What a Save came to: the error box's text when a check failed (nothing was stored), else the
// notice of what was stored.
struct StorageApplied {
  uint32_t error = 0;     // kFolderNotWritable, kDigitsOnly, kMaxRecordSizeRange; 0 stored
  QString message;        // the box's text with its "%s" (the folder) or "%d" (the limit) filled
  uint32_t notice = 0;    // kDataSaved once stored
  bool restarts = false;  // a new recording folder was stored last: the program restarts
  bool declined = false;  // the operator kept the folder in use: nothing was stored
};

// Asks the operator the question (folder_question::Question); true: go on.
using ConfirmMove = std::function<bool(const QString& question)>;

// The page's logic without widgets, over the program's IStorageHost. The view writes each
// control's value into Values() (the size field's text as typed into SizeText()); a percentage
// of -1 is none chosen from the list, which keeps the stored one.
class StoragePageModel {
 public:
  explicit StoragePageModel(IStorageHost* host) : host_(host) {}

  // What is stored becomes the page's values.
  const StorageSettings& Load();
  StorageSettings& Values() { return values_; }
  const StorageSettings& Values() const { return values_; }
  std::u16string& SizeText() { return sizeText_; }
  const std::u16string& SizeText() const { return sizeText_; }
  // A value differs from what was loaded or last stored.
  bool IsDirty() const;
  // The recording folder differs from the stored one: Save tries to write into it first.
  bool NewFolder() const;
  // The page's values as Save would store them, the size as typed (0 when it is no number).
  StorageSettings Wanted() const;
  // The strip's text when the stored size is beyond the drive a reading of the stored folder
  // shows (others filled the disk since it was chosen); empty when it fits or is unknown.
  QString SizeBeyondDrive(const DriveReading& reading) const;
  // Checks the values against the reading of the recording folder (a new folder tried by
  // writing into it) and stores what changed, the new recording folder last. The size is written
  // beside the recordings the archive will keep (the new folder's "max_size" when it moves).
  // A new recording folder is asked about first, once every check passed; without a yes
  // nothing is stored.
  StorageApplied Apply(const DriveReading& checked, const ConfirmMove& confirm);

 private:
  IStorageHost* host_;
  StorageSettings loaded_, values_;
  std::u16string sizeText_;
};

class CpConfigSysVideo : public ConfigPage {
 public:
  enum : int {
    kRecordBox = 307, kFolderLabel = 234, kFolder = 236, kPickFolder = 237, kSizeLabel = 478, kSize = 477,
    kGb = 479, kRecordedLabel = 480, kRecorded = 481, kCurrentLabel = 482, kCurrent = 483, kCurrentNote = 484,
    kOverwrite = 353, kPercent = 246, kPercentNote = 485, kNetworkNote = 486, kExportBox = 310, kExportLabel = 244,
    kExport = 245, kPickExport = 243, kSnapshotBox = 308, kPlaybackBox = 309, kSnapshotLabel = 235,
    kSnapshot = 239, kPickSnapshot = 238, kSnapshotAsk = 275, kRestartNote = 311, kSave = 1, kBusy = 312,
  };
  static constexpr int kPageId = kPageVideo;
  using PageModel = StoragePageModel;
  static constexpr int kGaugeMs = 1000;

  CpConfigSysVideo(CdConfig* window, IStorageHost* host);
  ~CpConfigSysVideo() override;

  HRESULT Show(int mode, intptr_t argument) override;
  // The folders as the page shows them (a pick is stored by Save only).
  StorageSettings PageSettings() const { return model_.Wanted(); }
  StoragePageModel& Model() { return model_; }
  const DriveReading& Reading() const { return reading_; }
  // A drive reading or a save's check under way.
  bool Busy() const { return measuring_.Pending() || checking_.Pending(); }
  // How a folder is picked (tests answer it): the folder, or empty when none was chosen.
  std::function<std::u16string(const std::u16string& start)> pickFolder;

 protected:
  void LoadPageData() override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void Measure();
  void ShowReading(const DriveReading& reading);
  // A stored size beyond what the drive holds now is said on the window's strip, once a showing.
  void TellSizeBeyondDrive();
  void FillPercentages(int32_t select);
  int32_t SelectedPercent() const;
  void Pick(PathLabel* folder);
  void Save();
  void Apply(const DriveReading& checked);
  QWidget* Label(int id, UINT text);

  IStorageHost* host_;
  StoragePageModel model_;
  DriveReading reading_;
  int32_t wantedPercent_ = 80;  // the stored percentage, until the drive's reading offers it
  bool limitTold_ = false;      // this showing has compared the stored size with the drive
  QGroupBox* boxes_[4] = {};
  PathLabel* recordingFolder_ = nullptr;
  PathLabel* exportFolder_ = nullptr;
  PathLabel* snapshotFolder_ = nullptr;
  QLineEdit* size_ = nullptr;
  QLabel* recorded_ = nullptr;
  QLabel* current_ = nullptr;
  QCheckBox* overwrite_ = nullptr;
  CComboBoxSP* percent_ = nullptr;
  std::vector<int32_t> percentValues_;  // the list's entries
  CButtonST pickLook_[3];
  QCheckBox* snapshotAsk_ = nullptr;
  QPushButton* save_ = nullptr;
  CWTLAdvButton savePicture_;
  QLabel* busy_ = nullptr;
  QTimer* gauge_ = nullptr;
  // Last: they go first.
  CameraWorker measuring_{this};
  CameraWorker checking_{this};
};
