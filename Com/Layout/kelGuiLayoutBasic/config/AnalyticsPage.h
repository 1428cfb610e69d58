// The video-analytics page of the configuration window: a camera shown in a live cell is picked,
// seen in a preview area, given up to three detection blocks with one sensitivity each, and
// confirmed. The analytics work is an analytics component's, commanded through a worker-thread
// proxy so a slow component never holds the window. No menu entry shows the page, and the
// program installs no analytics component: without one the camera list still fills, and Add,
// Clear All and OK stay off.
//
//   CpConfigIntelligent page(window, services.devices);   // the cameras it may list
//   page.SetAnalyticsFilter(component);                   // what the buttons command
//
// The blocks of each camera last while the program runs (no database holds them).
#pragma once
#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/base/ICameraRoster.h"
#include "Com/Layout/kelGuiLayoutBasic/config/ConfigWindow.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/AdvButton.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/FilterTxdProxy.h"
#include "platform/win/window.h"

// The analytics state of one camera that the component reads and fills.
struct AnalyticsRecord {
  int32_t blockCount = 0;
  uint8_t blocks[120] = {};
  int32_t reportedBlocks = 0;  // what Add last answered
  int32_t sensitivity[3] = {};
};
static_assert(sizeof(AnalyticsRecord) == 140);
static_assert(offsetof(AnalyticsRecord, reportedBlocks) == 124);
static_assert(offsetof(AnalyticsRecord, sensitivity) == 128);

// One camera as the component is given it: the preview window is a full 64-bit handle, so the
// record grows past its first part, whose length the first field says.
struct AnalyticsCameraEntry {
  int32_t headLength = 0;  // offsetof(analytics)
  int32_t reserved0 = 0;
  HWND preview = nullptr;
  int32_t six = 6;
  int32_t one = 1;
  int32_t reserved1[2] = {};
  char16_t streamUrl[260] = {};
  AnalyticsRecord analytics;
  AnalyticsCameraEntry() { headLength = static_cast<int32_t>(offsetof(AnalyticsCameraEntry, analytics)); }
};
static_assert(offsetof(AnalyticsCameraEntry, preview) == 8);
static_assert(offsetof(AnalyticsCameraEntry, streamUrl) == 32);
static_assert(offsetof(AnalyticsCameraEntry, analytics) == 552);

// The page's logic without widgets: the cameras that may be chosen, the one chosen, and the
// blocks and sensitivities each camera keeps while the program runs (the entries the component
// reads and fills). The commands go to the component from the view; the model says what each
// answer changes.
class AnalyticsPageModel {
 public:
  static constexpr int kCameraEntries = 17;  // channel ids 0 to 16
  static constexpr int kBlocks = 3;

  // The cameras it may list (null: none); outlives the model.
  explicit AnalyticsPageModel(const layout::ICameraRoster* cameras) : cameras_(cameras) {}

  // The cameras in a live cell with the channel id of an entry, their stream addresses kept in
  // the entries. The camera chosen before stays chosen while it is listed (true); else nothing
  // is chosen and no slider is on.
  bool Load();
  const std::vector<layout::RosterCamera>& Listed() const { return listed_; }
  // The row of the camera chosen in Listed(); -1 none.
  int ListedRow() const;
  // A camera chosen by its channel: false (nothing changes) for channel 0 or one beyond the
  // entries. The sliders then show its blocks (at most three) with the sensitivities it keeps.
  bool Select(int32_t channel);
  int32_t Selected() const { return selected_; }
  // The sliders that are on.
  int Blocks() const { return blocks_; }
  // The sliders switched on from the first; those off show 0.
  void SetBlocks(int count);
  // What the sliders show.
  std::array<int32_t, kBlocks>& Shown() { return shown_; }
  const std::array<int32_t, kBlocks>& Shown() const { return shown_; }
  // A slider that is on differs from what the chosen camera keeps.
  bool IsDirty() const;
  // The component's answers to Add and Clear All asked for the camera `asked`: false when they
  // change nothing (a failure, no block, another camera chosen since).
  bool Added(int32_t asked, HRESULT result, int64_t blocks);
  bool Cleared(int32_t asked, HRESULT result);
  // What a confirm hands the component: the chosen camera's record; null without one.
  AnalyticsRecord* Apply();
  // The component's answer to a confirm of `record` with the sensitivities shown then: kept by
  // the record, and the notice kDataSaved; 0 (nothing kept) for a failure.
  static uint32_t Confirmed(AnalyticsRecord* record, const std::array<int32_t, kBlocks>& sent, HRESULT result);

  AnalyticsCameraEntry& Entry(int channel) { return entries_[static_cast<size_t>(channel)]; }
  const AnalyticsCameraEntry& Entry(int channel) const { return entries_[static_cast<size_t>(channel)]; }
  // Every entry names the window the component draws its preview into.
  void SetPreview(HWND preview);

 private:
  const layout::ICameraRoster* cameras_;
  std::array<AnalyticsCameraEntry, kCameraEntries> entries_{};
  std::vector<layout::RosterCamera> listed_;
  int32_t selected_ = 0;
  int blocks_ = 0;
  std::array<int32_t, kBlocks> shown_{};
};

class CpConfigIntelligent : public ConfigPage {
 public:
  static constexpr int kPageId = kPageAnalytics;
  using PageModel = AnalyticsPageModel;
  static constexpr int kCameraEntries = AnalyticsPageModel::kCameraEntries;
  enum : int { kCameras = 246, kPreview = 234, kAdd = 498, kClearAll = 499, kOk = 1, kSlider1 = 252 };
  enum : uint64_t {
    kCmdSelect = 0x800D, kCmdNoSelection = 0x800E, kCmdAdd = 0x900B, kCmdClearAll = 0x900C, kCmdRestore = 0x900E,
    kCmdConfirm = 0x900F,
  };
  static constexpr int kRestoreDelayMs = 500;

  CpConfigIntelligent(CdConfig* window, const layout::ICameraRoster* cameras);
  ~CpConfigIntelligent() override;

  // The component the buttons command (null: none, the buttons stay off).
  void SetAnalyticsFilter(IkaFilter* filter);
  void SelectCamera(int item);
  // Each commands the component; its answer comes back later and changes the page only while the
  // camera that asked is still the chosen one. False when nothing could be asked.
  bool Add();
  bool ClearAll();
  bool Confirm();

  int32_t SelectedChannel() const { return model_.Selected(); }
  const AnalyticsCameraEntry& Entry(int channel) const { return model_.Entry(channel); }
  AnalyticsPageModel& Model() { return model_; }
  QComboBox* Cameras() const { return cameras_; }
  QSlider* Slider(int i) const { return sliders_[i]; }

 protected:
  void LoadPageData() override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void Command(uint64_t id, MsgParam p1, MsgParam p3, std::shared_ptr<const void> payload = nullptr,
               CkaFilterTxdProxy::Done done = nullptr);
  // The sliders as the model has them.
  void ShowSliders();
  void ShowButtons();

  AnalyticsPageModel model_;
  ComPtr<IkaFilter> filter_;
  CkaFilterTxdProxy proxy_;
  QComboBox* cameras_ = nullptr;
  QWidget* preview_ = nullptr;
  QWidget* cameraLabel_ = nullptr;
  QWidget* sensitivity_ = nullptr;
  QWidget* blockLabels_[3] = {};
  QSlider* sliders_[3] = {};
  QPushButton* add_ = nullptr;
  QPushButton* clearAll_ = nullptr;
  QPushButton* ok_ = nullptr;
  CWTLAdvButton okSkin_;
  QWidget* note_ = nullptr;
  QTimer restore_;
};
