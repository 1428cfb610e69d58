// A camera's advanced settings: a side menu of the camera's pages on the left, the chosen page
// on the right and the notice strip along the bottom. The layout component makes it once,
// hidden, and shows it for one camera at a time over the window that asked (the camera dialog's
// "Advanced"), which stays disabled while it is open.
//
//   CdCameraDetails details(context);
//   details.Initialize(mainWindow);
//   details.ShowForCamera(dialog, true, &settings, &record, CdCameraDetails::kSystem);
//
// The menu shows only what the camera reported it can do (events, detectors, audio, fish-eye).
// The pages ask the camera through the window: every request runs on a worker in the camera's
// own family, the strip says the window is waiting, and closing the window or choosing another
// page gives up on an answer still to come, so a dead camera never holds the window.
#pragma once
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraRecords.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraSetting.h"
#include "Com/Layout/kelGuiLayoutBasic/core/MessageStrip.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/CameraWorker.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"
#include "platform/gui/dialog.h"

class CdCameraDetails;

// A page of the window. The window places it in its page area and tells it what happens.
class CameraDetailsPage : public QWidget {
 public:
  enum Mode : int {
    kHide = 0,
    kShow = 5,         // load the controls from the camera's record again, then show
    kOtherChosen = 10  // another page was chosen (pages with live video stop it)
  };
  using QWidget::QWidget;
  virtual void Show(int mode, int argument) = 0;
  // The window closes while this page is shown: put back on the camera what was only tried.
  virtual void OnWindowClosing() {}
};

struct CameraDetailsContext {
  // The page of a resource id, made with the window as its parent; null leaves it out.
  std::function<CameraDetailsPage*(CdCameraDetails* window, int pageId)> makePage;
  // The camera search, started each time the window is shown.
  std::function<void()> startSearch;
  double dpiX = 1.0, dpiY = 1.0;
};

// Fills rect with rows blended between neighbouring colours, top to bottom; the rows the
// integer steps leave over at the bottom take the last colour. Fewer than two colours draw
// nothing. gamma > 0 corrects each channel (c/255)^gamma.
void FillVerticalGradient(QPainter& painter, const QRect& rect, const std::vector<QColor>& colours, double gamma = 0);

class CdCameraDetails : public gui::Dialog {
 public:
  // Side-menu items; 300 and 318 are the ends of the range the menu answers.
  enum : uint32_t {
    kFirstItem = 300, kSystem = 301, kMedia = 0, kDisplay = 302, kVideo = 303, kImage = 304, kPrivacy = 305,
    kAudio = 306, kEventManagement = 307, kEventControl = 308, kMotion = 309, kTampering = 310,
    kAudioDetection = 311, kEventAction = 312, kRuleEditor = 313, kEventServer = 314, kEMail = 315,
    kNetworkStorage = 316, kFtp = 317, kLastItem = 318,
  };
  enum : int { kClose = 103, kStrip = 210, kBaseWidth = 1048, kBaseHeight = 712 };
  static constexpr int kNoticeTicks = 30;

  explicit CdCameraDetails(CameraDetailsContext context);
  ~CdCameraDetails() override;

  // Sizes and centres the window on parent's screen, builds the menu and the pages. False when
  // there is no parent.
  bool Initialize(QWidget* parent);
  // Binds a camera and shows the window (show false: hides it); itemId 0 keeps the page chosen last.
  void ShowForCamera(QWidget* owner, bool show, CCameraSetting_GM* settings, const DeviceRow* record,
                     uint32_t itemId);
  // The close button and Esc: the page shown puts back what it only tried, the owner is enabled.
  void CloseWindow();

  // For the pages. The record is null once the window closed; the device record stays until
  // the next camera.
  CCameraSetting_GM* GetCameraRecord() const { return settings_; }
  const DeviceRow* GetDeviceRecord() const { return haveRecord_ ? &record_ : nullptr; }

  // Camera requests. `done` runs on the GUI thread with the camera's answer (0 = success),
  // unless the window closed or another page was chosen first. False, with nothing asked,
  // while there is no camera.
  bool SendCameraRequest(std::u16string path, std::u16string body, std::function<void(HRESULT)> done);
  bool ReadCameraDefaultSettings(std::function<void(HRESULT, const ImageSettings&)> done);
  bool ReadAdvancedDefaultSettings(std::function<void(HRESULT, const ExposureSettings&)> done);
  bool ReadSysTimeSetting(std::function<void(HRESULT, const SysTimeSettingsRecord&)> done);
  bool Busy() const { return busy_; }

  void ShowStringId(uint32_t id, int32_t countdown);
  void ShowText(const std::u16string& text, int32_t countdown);
  void SelectPage(uint32_t itemId, int argument, bool lockMenu);
  void OpenRuleEditor(uint32_t itemId, int argument);
  // A page's live video, stopped when the window closes.
  void RegisterLivePreview(std::function<void()> stop) { stopLivePreview_ = std::move(stop); }

  uint32_t CurrentItem() const { return currentItem_; }
  CMsger* Strip() const { return strip_; }
  QPushButton* MenuEntry(uint32_t itemId) const;
  QWidget* MenuHeading(uint32_t itemId) const;
  CameraDetailsPage* Page(int pageId) const;
  QRect PageArea() const { return pageArea_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  struct PageSlot {
    int id;
    CameraDetailsPage* page;
    bool notifyOnSwitch;
  };
  struct MenuItem {
    uint32_t id;       // 0 for the Media heading
    UINT caption;
    bool heading;
    int pageId;        // 0: none
    bool notifyOnSwitch;
  };
  static const std::vector<MenuItem>& Menu();
  static int PageOf(uint32_t itemId);

  void BuildMenu();
  void LayOutMenu();
  void ApplyCameraCaps();
  void MarkItem(uint32_t itemId);
  void ShowPage(int pageId, int argument);
  void OnMenuClicked(uint32_t itemId);
  void SetBusy(bool busy);
  // Runs `ask` on the worker with the camera's connection data, then `then` on the GUI thread.
  bool Ask(std::function<HRESULT(CameraHttpApiFacade&, const struct CameraLogin&)> ask,
           std::function<void(HRESULT)> then);

  CameraDetailsContext context_;
  QPointer<QWidget> owner_;
  CCameraSetting_GM* settings_ = nullptr;
  DeviceRow record_{};
  bool haveRecord_ = false;
  uint32_t currentItem_ = 0;
  int shownPage_ = 0;
  bool initialized_ = false;
  bool busy_ = false;
  std::vector<PageSlot> pages_;
  QRect pageArea_;
  std::function<void()> stopLivePreview_;
  QLabel* title_ = nullptr;
  QPushButton* close_ = nullptr;
  QWidget* menu_ = nullptr;
  std::map<uint32_t, QWidget*> menuWidgets_;  // entries and headings by item id (Media: kMedia)
  CMsger* strip_ = nullptr;
  // Last: it goes first, so no answer reaches a window half torn down.
  CameraWorker worker_{this};
};
