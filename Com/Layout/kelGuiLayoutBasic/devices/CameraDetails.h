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
// The pages ask the camera through the window (CameraPageHost): every request runs on the
// window's request line, off the GUI thread, in the camera's own family, in the order made;
// while one runs the pages are disabled and the strip says the window is waiting. Closing the
// window or showing another camera gives up on the answers still to come, so a dead camera
// never holds the window. How a page is built: campages/CameraPage.h.
#pragma once
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraRecords.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraSetting.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/MessageStrip.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/CameraPageHost.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/CameraRequests.h"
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
  // A pass of the camera search, each time the window is shown; returns at once.
  std::function<void()> startSearch;
  double dpiX = 1.0, dpiY = 1.0;
};

// Fills rect with rows blended between neighbouring colours, top to bottom; the rows the
// integer steps leave over at the bottom take the last colour. Fewer than two colours draw
// nothing. gamma > 0 corrects each channel (c/255)^gamma.
void FillVerticalGradient(QPainter& painter, const QRect& rect, const std::vector<QColor>& colours, double gamma = 0);

class CdCameraDetails : public gui::Dialog, public CameraPageHost {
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

  // Sizes and centres the window on parent's screen, builds the menu and the pages. The window
  // belongs to parent's window (parentWidget()), which nothing switches off. False when there is
  // no parent.
  bool Initialize(QWidget* parent);
  // Binds a camera and shows the window (show false: hides it); itemId 0 keeps the page chosen last.
  // The window closes by itself when `owner` goes (the records are its).
  void ShowForCamera(QWidget* owner, bool show, CCameraSetting_GM* settings, const DeviceRow* record,
                     uint32_t itemId);
  // The close button and Esc: the page shown puts back what it only tried, the owner is enabled.
  void CloseWindow();

  // For the pages (CameraPageHost). The record is null once the window closed; the device
  // record stays until the next camera.
  CCameraSetting_GM* GetCameraRecord() const { return settings_; }
  const DeviceRow* GetDeviceRecord() const { return haveRecord_ ? &record_ : nullptr; }
  CCameraSetting_GM* CameraRecord() override { return settings_; }
  const DeviceRow* DeviceRecord() override { return GetDeviceRecord(); }
  bool Ask(CameraJob job, std::function<void(HRESULT)> done, uint32_t busyText = 0) override;
  void Notice(uint32_t stringId) override { ShowStringId(stringId, kNoticeTicks); }
  void NoticeText(const std::u16string& text) override { ShowText(text, kNoticeTicks); }
  void NoticeDialog(uint32_t stringId) override;
  void MessageBox(uint32_t captionId, uint32_t textId) override;
  // A page's live video, stopped when the window closes.
  void RegisterLivePreview(std::function<void()> stop) override { stopLivePreview_ = std::move(stop); }
  // Requests made and not yet answered; the window shows it is busy while there are any.
  bool Busy() const { return requests_.Pending() > 0; }
  // The pages' disabled look and the waiting notice come after this long, so a camera that
  // answers at once does not make the page flicker.
  static constexpr int kBusyGraceMs = 150;

  void ShowStringId(uint32_t id, int32_t countdown);
  void ShowText(const std::u16string& text, int32_t countdown);
  void SelectPage(uint32_t itemId, int argument, bool lockMenu);
  void OpenRuleEditor(uint32_t itemId, int argument);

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
  void ShowBusy();
  // The owner went: the camera is let go of without a look at its records.
  void DropCamera();

  CameraDetailsContext context_;
  QPointer<QWidget> owner_;
  CCameraSetting_GM* settings_ = nullptr;
  DeviceRow record_{};
  bool haveRecord_ = false;
  uint32_t currentItem_ = 0;
  int shownPage_ = 0;
  bool initialized_ = false;
  bool busyShown_ = false;
  uint32_t busyText_ = 0;
  QTimer* busyGrace_ = nullptr;
  std::vector<PageSlot> pages_;
  QRect pageArea_;
  std::function<void()> stopLivePreview_;
  QLabel* title_ = nullptr;
  QPushButton* close_ = nullptr;
  QWidget* menu_ = nullptr;
  std::map<uint32_t, QWidget*> menuWidgets_;  // entries and headings by item id (Media: kMedia)
  CMsger* strip_ = nullptr;
  QMetaObject::Connection ownerDone_, ownerGone_;
  // Last: it goes first, so no answer reaches a window half torn down.
  CameraRequests requests_{this};
};
