// Adds a camera or edits one: its address and login, its group, and the stream, image and
// 3DNR settings the camera offers. The page that opens it owns the record and stores it;
// the dialog checks every field, asks the camera for its settings and sends the changed ones.
//
//   DeviceRow row;                       // add: only iIndDeviceGroup is read
//   CdDevice dialog(page, context, owner, &row, -1);
//   if (dialog.Run() == IDOK) StoreCamera(...);
//
// Every request to the camera runs on a worker of the dialog's own: the window keeps
// painting and Cancel keeps working while a slow or dead camera is asked, the notice strip
// says the dialog is waiting, and the answer comes back to the GUI thread. A dialog closed
// before its camera answered drops the answer. The login password is held in the record
// and handed to the camera client only; it is never written to a log or shown.
#pragma once
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraSetting.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/AdvButton.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/ComboBoxSP.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceSearch.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/MessageStrip.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/CameraSaveModel.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/CameraWorker.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"
#include "platform/gui/dialog.h"

class CkaDevSearchBase;

// What the dialog uses of the layout component. Null members leave their part out: no
// group table gives an empty group combo, no search hides nothing but "Discovery" finds nothing.
struct CameraDialogContext {
  CDbSqliteTable* groups = nullptr;                 // DevGroup
  const CDbSqlite_CodeList* codecs = nullptr;       // VideoCodec, loaded
  const CDbSqlite_CodeList* rateControls = nullptr; // RateCtrlType, loaded
  CDeviceDataMgr* devices = nullptr;                // edit mode: the camera's record
  CkaDevSearchBase* search = nullptr;               // "Discovery"
  int32_t brand = 0;
  // The waits after a change the camera restarts its stream for (18 s JSON family,
  // 30 s CGI family) are multiplied by this; tests shorten them.
  double waitScale = 1.0;
};

// What the dialog asks of the page that opened it.
struct CameraDialogOwner {
  // True when another camera of the page's list (not skipRow) has this name, ignoring case.
  std::function<bool(const QString& name, int skipRow)> duplicate;
  // A notice on the page (string id).
  std::function<void(int32_t stringId)> notice;
  // "Advanced": the camera's details window over this dialog. Hidden when empty.
  std::function<void(QWidget* dialog, CCameraSetting_GM* settings, DeviceRow* record)> advanced;
};

class CdDevice : public gui::Dialog {
 public:
  // Control ids (by the dialog's resource).
  enum : int {
    kStrip = 210, kName = 211, kCodec = 212, kGroup = 213, kIp = 214, kPort = 215, kUser = 216, kPassword = 217,
    kResolution = 218, kFps = 219, kRateControl = 220, kBitRate = 221, kGop = 222, kModel = 223,
    kDiscovery = 224, kGetSettings = 225, kFlicker = 232, kMirror = 233, kThreeDnr = 234, kAdvanced = 235,
    kBitRateLabel = 266,
  };
  static constexpr int kMaxName = 16;
  static constexpr int kWaitJsonMs = 18000;
  static constexpr int kWaitCgiMs = 30000;

  // mode: -1 adds a camera, anything else edits record->iInd.
  CdDevice(QWidget* owner, CameraDialogContext context, CameraDialogOwner page, DeviceRow* record, int mode);
  ~CdDevice() override;

  int Run();

  // The buttons' work, for callers that drive the dialog without clicks.
  void GetCameraSettings();
  void Save();
  void Discovery();

  bool Busy() const { return busy_; }
  int32_t Family() const { return family_; }
  bool Waiting() const { return restartWait_.isActive(); }
  CMsger* Strip() const { return strip_; }
  QLineEdit* Edit(int id) const;
  // The standard box that keeps a combo's entries (frame rate and bit rate show in OwnCombo).
  QComboBox* Combo(int id) const;
  // The client's own combo the operator picks frame rate (kFps) or bit rate (kBitRate) in.
  CComboBoxSP* OwnCombo(int id) const { return id == kFps ? fpsView_ : id == kBitRate ? bitRateView_ : nullptr; }
  const FoundDeviceRecord& Picked() const { return found_; }

 private:
  // Runs `work` on the dialog's worker with a camera client of its own; `then` runs on the
  // GUI thread afterwards unless the dialog is gone. One piece of work at a time.
  void RunCameraWork(std::function<void(CameraHttpApiFacade&)> work, std::function<void()> then);
  void SetBusy(bool busy);

  void BuildControls();
  void FillGroups();
  void LoadRecord();
  void ApplyMode();
  void EmptySettingCombos();
  void EnableSettingCombos(bool enable);
  void ReadSettings(int32_t family, bool thenEnable);
  void OnSettingsRead(HRESULT result, bool thenEnable);
  // Says on the strip why asking the camera failed and what the operator can do.
  void ShowFailure(HRESULT result, int32_t family);
  void FillSettingCombos();
  void FillRateControl();
  void RefillFrameRateAndBitRate();
  // Keeps the frame rate and bit rate (or quality) the combos show as the operator's picks,
  // before a change of codec, rate control or 3DNR refills them.
  void KeepPicks();
  void OnCodecChanged();
  void On3DnrChanged();

  // The first failing check shows its notice; full adds the setting checks of a save.
  bool Validate(bool full);
  // Detects the family and checks the login on the worker, then `passed` on the GUI thread.
  void CheckLogin(std::function<void()> passed);
  void SaveAfterLogin();
  void OnSendsDone(const std::vector<HRESULT>& results, bool major);
  void FinishWait();
  void Finish(int32_t ownerNotice);

  bool Adding() const { return mode_ == -1; }
  CCameraSettingBase* Active() const;
  // The first stream's settings as the combos show them, in the words a save sends.
  CameraStreamPicks Picks() const;
  CameraForm Form() const;
  // The camera the address and login fields name, asked in `family`.
  CameraLogin Login(int32_t family) const;
  static QString ComboValue(const QComboBox* combo);
  QString LabelText(int labelStringId) const;

  CameraDialogContext context_;
  CameraDialogOwner page_;
  DeviceRow* record_;
  int mode_;
  FoundDeviceRecord found_{};
  int32_t family_ = kFamilyUnknown;
  std::unique_ptr<CCameraSetting_GM> gm_;
  std::unique_ptr<CCameraSetting_Ti> ti_;
  // What the combos showed once the camera's settings were read: a save sends the stream only
  // when the operator changed it. A camera whose current value is not among those it offers
  // shows another one, and saving the untouched dialog must not set that on the camera.
  CameraFormAtFill atFill_;
  // The JSON family's first stream as the operator picked it (frame rate, bit rate, quality);
  // the settings object keeps what the camera streams with, which a save is compared with.
  GmStreamSettingsRecord picked_{};
  bool bitRateShowsCbr_ = false;
  bool threeDnrEnabledAtFill_ = false;
  bool busy_ = false;
  bool updatingCombos_ = false;
  QTimer restartWait_;

  QWidget* body_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* ip_ = nullptr;
  QLineEdit* port_ = nullptr;
  QLineEdit* user_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* model_ = nullptr;
  QComboBox* group_ = nullptr;
  QComboBox* codec_ = nullptr;
  QComboBox* resolution_ = nullptr;
  QComboBox* fps_ = nullptr;
  QComboBox* rateControl_ = nullptr;
  QComboBox* bitRate_ = nullptr;
  CComboBoxSP* fpsView_ = nullptr;
  CComboBoxSP* bitRateView_ = nullptr;
  QComboBox* gop_ = nullptr;
  QComboBox* threeDnr_ = nullptr;
  QComboBox* flicker_ = nullptr;
  QComboBox* mirror_ = nullptr;
  QLabel* bitRateLabel_ = nullptr;
  QPushButton* discovery_ = nullptr;
  QPushButton* getSettings_ = nullptr;
  QPushButton* advancedButton_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
  CMsger* strip_ = nullptr;
  CWTLAdvButton savePicture_;
  CWTLAdvButton cancelPicture_;
  // Last: it goes first, so no answer reaches a dialog half torn down.
  CameraWorker worker_{this};
};

// Stores what the dialog filled: a new camera (iInd and iChlId given here) or the edited
// one, then tells the device list so every window sees it. S_OK, or E_FAIL with nothing
// half-stored when the database refused.
HRESULT StoreCameraRecord(CDbSqlite_Device& table, CChlIdMgr* channels, CDeviceDataMgr& devices, DeviceRow& row,
                          bool adding);
