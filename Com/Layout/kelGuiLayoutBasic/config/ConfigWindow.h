// The configuration window: a side menu of the system's settings on the left, the chosen page
// on the right and the notice strip along the bottom. The main window makes it once, on the
// first press of its Configuration button, and shows it over itself; the main window takes no
// input and the live sound is silent while it is open, and comes back when it closes (Esc or
// the close button).
//
//   CdConfig config(MakeConfigContext(services));      // config/ProgramPages.h
//   config.Initialize(mainWindow);
//   config.onClosed = [](int32_t tool) { ResetToolButton(tool); };
//   config.ShowConfig(true, CdConfig::kGeneral, 303);    // opens on General, hands 303 back
//
// Every page is made once and shown or hidden by the menu; a page is shown again from the
// database each time it is chosen. Making every page in one go holds the GUI thread for longer
// than an operator waits, so the window opens with only the page it shows, and the others are
// made and polished one per turn of the event loop afterwards, in the registry's order; a page
// chosen before its turn is made at once. The window knows its pages only through the registry
// (config/PageRegistry.h).
#pragma once
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/base/IAudibleChannel.h"
#include "Com/Layout/kelGuiLayoutBasic/config/PageRegistry.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/ConfigServices.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiHelpers.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/MessageStrip.h"

class CdConfig;

// A page of the window: a widget the window places in its page area and switches by its id.
class ConfigPage : public QWidget, public __iWindowBehavior {
 public:
  ConfigPage(CdConfig* window, int pageId);
  // 5: loads the page's data again and shows it; 0 hides it.
  HRESULT Show(int mode, intptr_t argument) override;
  int PageId() const override { return pageId_; }
  bool NotifyOnSwitch() const override { return false; }
  CdConfig* Window() const { return window_; }

 protected:
  virtual void LoadPageData() {}

 private:
  CdConfig* window_;
  int pageId_;
};

// What the window uses of the program. Empty members leave their part out.
struct ConfigContext {
  // The pages, their menu entries and who sees them.
  ConfigPageRegistry pages;
  // A pass of the camera search, each time the window is shown; returns at once.
  std::function<void()> startSearch;
  // The live sound, silenced while the window is open: the channel that was audible is
  // selected again on close. Null: the sound is left alone.
  layout::IAudibleChannel* audio = nullptr;
  // The logged-in operator is the administrator: the Account entry is offered.
  bool administrator = false;
  double dpiX = 1.0, dpiY = 1.0;
};

class CdConfig : public CkaGuiWindow<QWidget>, public CGuiMgr_Config {
 public:
  // Menu items (GUI-object ids of the side menu).
  enum : int {
    kSystem = 301, kGeneral = 302, kVideo = 303, kCamera = 305, kIntelligent = 306, kEvent = 307, kEmap = 308,
    kAccount = 309, kRecording = 310, kBackup = 311, kLogView = 312,
  };
  enum : int { kClose = 103, kStrip = 210, kBaseWidth = 1024, kBaseHeight = 640 };
  static constexpr int kNoticeTicks = 30;

  explicit CdConfig(ConfigContext context);
  ~CdConfig() override;

  // Sizes and centres the window and builds the menu; the pages follow (above). `disable` is
  // the window that takes no input while this one is open. False without it.
  bool Initialize(QWidget* disable);
  // show: opens the window (the search starts, the sound is released, `disable` is disabled);
  // otherwise hides it. item (non-zero) is chosen; returnValue is handed to onClosed on close.
  void ShowConfig(bool show, int item, int32_t returnValue);
  void OpenMenuItem(int item);
  // Esc, the close button, ShowConfig(false): the sound and `disable` come back.
  void Close(int reason);

  // The notice strip, for the pages.
  void ShowStringId(uint32_t id, int32_t countdown);
  void ShowText(const std::u16string& text, int32_t countdown);
  void ShowControlText(uint32_t formatId, QWidget* control, int32_t countdown);

  // The return value handed back on close (the tool button to reset).
  std::function<void(int32_t returnValue)> onClosed;

  // What an object's event does: the close object closes, the others choose their item
  // (posted by the objects; tests call it directly).
  void OnObjectEvent(int32_t id, int32_t code);

  // The page an item shows, 0 none.
  int PageOf(int item) const { return context_.pages.PageOfItem(item); }
  int CurrentItem() const { return currentItem_; }
  int CurrentPage() const { return pages_.CurrentPage(); }
  // The page of an id, made now when its turn has not come yet; null when left out.
  ConfigPage* Page(int pageId);
  // Whether the page of an id was asked for already (made, or left out).
  bool PageMade(int pageId) const;
  // The menu's entry of an item, null when the menu has none.
  CkaGuiBtn* MenuEntry(int item);
  CMsger* Strip() const { return strip_; }
  QRect PageArea() const { return pageArea_; }

 protected:
  void OnGuiObjEvent(int32_t id, int32_t code, LPARAM lparam) override;
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void HideAndRestore();
  ConfigPage* Made(int pageId) const;
  // The first page of the menu's order not asked for yet, 0 none.
  int NextPageId() const;
  // One page not yet made, polished; then the next turn is asked for while pages remain.
  void MakeNextPage();
  void ScheduleNextPage();

  ConfigContext context_;
  QPointer<QWidget> disable_;
  int32_t returnValue_ = 0;
  int32_t keptAudio_ = 0;
  int currentItem_ = 0;
  bool initialized_ = false;
  QRect pageArea_;
  CWndBehaviorList pages_;
  std::vector<ConfigPage*> ownPages_;
  std::vector<int> askedPages_;  // ids whose factory was asked, made or left out
  bool makerScheduled_ = false;
  CMsger* strip_ = nullptr;
};
