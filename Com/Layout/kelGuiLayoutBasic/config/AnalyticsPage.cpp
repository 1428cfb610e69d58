/*
 * Lets the user pick a camera, set up to three sensitivities for it and command an analytics
 * component about it. The model holds one entry per channel plus the slider values; the page
 * mirrors them in widgets and hands the component addresses inside those entries. Commands leave
 * through Command and the proxy, and the answers to Add, Clear All and OK return as callbacks that
 * ask the model what changes. Slider moves reach the model at once, but this code copies them into
 * a camera's record only after a successful confirm. LoadPageData has to fill the list before
 * SelectCamera can find a channel in it.
 */
#include "Com/Layout/kelGuiLayoutBasic/config/AnalyticsPage.h"

#include <QLabel>

#include <algorithm>
#include <cstring>

#include "Com/Layout/kelGuiLayoutBasic/config/PageParts.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "platform/gui/color.h"
#include "platform/gui/text.h"
#include "platform/gui/theme.h"
#include "res/text_ids.h"

namespace {
constexpr int kSliderTop = 10;
// The record Clear All hands over: 1, 2, 3, seven zeros and 3.
struct ClearAllRecord {
  int32_t values[11] = {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 3};
};
// Eleven values of 4 bytes make 44; the component is handed the bare address, so the layout must
// not shift.
static_assert(sizeof(ClearAllRecord) == 44);
}  // namespace

// ---------------------------------------------------------------- the model

bool AnalyticsPageModel::Load() {
  listed_.clear();
  const std::vector<layout::RosterCamera> cameras = cameras_ ? cameras_->Cameras() : std::vector<layout::RosterCamera>();
  bool keep = false;
  for (const layout::RosterCamera& c : cameras) {
    if (!c.inLiveCell || c.channel < 0 || c.channel >= kCameraEntries) continue;
    listed_.push_back(c);
    text::CopyToField(entries_[static_cast<size_t>(c.channel)].streamUrl, c.streamUrl);
    // selected_ is 0 when nothing is chosen, so without the second test a listed camera of channel
    // 0 would count as kept.
    if (c.channel == selected_ && selected_ > 0) keep = true;
  }
  // For a kept camera blocks_ and shown_ are left alone, so slider positions not yet confirmed
  // survive a reload.
  if (!keep) {
    SetBlocks(0);
    selected_ = 0;
  }
  return keep;
}

int AnalyticsPageModel::ListedRow() const {
  if (selected_ <= 0) return -1;
  for (size_t i = 0; i < listed_.size(); ++i)
    if (listed_[i].channel == selected_) return static_cast<int>(i);
  return -1;
}

void AnalyticsPageModel::SetBlocks(int count) {
  blocks_ = std::clamp(count, 0, kBlocks);
  // Slots from the new count up are zeroed, so a slider switched on later starts at 0. A count of
  // 2 clears only shown_[2]; a count of 7 is cut to 3 and clears nothing.
  for (int i = blocks_; i < kBlocks; ++i) shown_[static_cast<size_t>(i)] = 0;
}

bool AnalyticsPageModel::Select(int32_t channel) {
  if (channel <= 0 || channel >= kCameraEntries) return false;
  selected_ = channel;
  // This wipes the previous camera's values; the second call below switches on the copied ones. A
  // blockCount of 5 gives n = 3, and one of 0 or less leaves all sliders off.
  SetBlocks(0);
  const AnalyticsRecord& r = Entry(channel).analytics;
  if (r.blockCount > 0) {
    const int n = std::min(kBlocks, r.blockCount);
    for (int i = 0; i < n; ++i) shown_[static_cast<size_t>(i)] = r.sensitivity[i];
    SetBlocks(n);
  }
  return true;
}

bool AnalyticsPageModel::IsDirty() const {
  if (selected_ <= 0) return false;
  const AnalyticsRecord& r = Entry(selected_).analytics;
  for (int i = 0; i < blocks_; ++i)
    if (shown_[static_cast<size_t>(i)] != r.sensitivity[i]) return true;
  return false;
}

bool AnalyticsPageModel::Added(int32_t asked, HRESULT result, int64_t blocks) {
  // asked is the channel that was chosen when the command was posted. An answer of 5 is stored as
  // 5 in reportedBlocks but switches on only 3 sliders.
  if (result != S_OK || blocks == 0 || asked <= 0 || asked != selected_) return false;
  Entry(asked).analytics.reportedBlocks = static_cast<int32_t>(blocks);
  SetBlocks(static_cast<int>(std::clamp<int64_t>(blocks, 0, kBlocks)));
  return true;
}

bool AnalyticsPageModel::Cleared(int32_t asked, HRESULT result) {
  if (result != S_OK || asked != selected_) return false;
  // With no camera chosen both numbers are 0 and the test above passes; entry 0 is then left alone
  // and only the sliders go off.
  if (asked > 0) Entry(asked).analytics.reportedBlocks = 0;
  SetBlocks(0);
  return true;
}

AnalyticsRecord* AnalyticsPageModel::Apply() { return selected_ > 0 ? &Entry(selected_).analytics : nullptr; }

uint32_t AnalyticsPageModel::Confirmed(AnalyticsRecord* record, const std::array<int32_t, kBlocks>& sent,
                                       HRESULT result) {
  if (result != S_OK || !record) return 0;
  // All three values are copied, including the zeros of sliders that are off. The record was fixed
  // at the click, so the right camera gets them even if another has been chosen since.
  for (int i = 0; i < kBlocks; ++i) record->sensitivity[i] = sent[static_cast<size_t>(i)];
  return txt::kDataSaved;
}

void AnalyticsPageModel::SetPreview(HWND preview) {
  for (AnalyticsCameraEntry& e : entries_) e.preview = preview;
}

// ---------------------------------------------------------------- the page

CpConfigIntelligent::CpConfigIntelligent(CdConfig* window, const layout::ICameraRoster* cameras)
    : ConfigPage(window, kPageId), model_(cameras) {
  ApplyPageLook(this);
  if (window) setGeometry(window->PageArea());
  cameraLabel_ = AddLabel(this, 316, PageText(txt::kCamera));
  cameras_ = new QComboBox(this);
  cameras_->setObjectName(DlgItemName(kCameras));
  preview_ = new QWidget(this);
  preview_->setObjectName(DlgItemName(kPreview));
  preview_->setAutoFillBackground(true);
  preview_->setStyleSheet(QString("background: %1; border: 1px solid %2;")
                              .arg(QColor::fromRgba(gui::theme::kBevelShadow).name(),
                                   QColor::fromRgba(gui::theme::kFrame).name()));
  sensitivity_ = AddLabel(this, 517, PageText(txt::kSensitivity));
  const UINT kBlockTexts[3] = {txt::kBlock1, txt::kBlock2, txt::kBlock3};
  for (int i = 0; i < 3; ++i) {
    blockLabels_[i] = AddLabel(this, 318 + i, PageText(kBlockTexts[i]));
    sliders_[i] = new QSlider(Qt::Horizontal, this);
    sliders_[i]->setObjectName(DlgItemName(kSlider1 + i));
    sliders_[i]->setRange(0, kSliderTop);
    sliders_[i]->setEnabled(false);
    // setValue in ShowSliders fires this too when the position changes: a model value of 12 shown
    // on a slider at 0 comes back as 10.
    connect(sliders_[i], &QSlider::valueChanged, this, [this, i](int v) { model_.Shown()[static_cast<size_t>(i)] = v; });
  }
  add_ = AddButton(this, kAdd, PageText(txt::kAdd));
  clearAll_ = AddButton(this, kClearAll, PageText(txt::kClearAll));
  ok_ = AddSaveButton(this, okSkin_);
  auto* note = AddLabel(this, 319, PageText(txt::kNoAnalytics));
  note->setWordWrap(true);
  note->setStyleSheet(QString("color: %1;").arg(QColor::fromRgba(gui::theme::kTextDim).name()));
  note_ = note;
  // Called directly to place the children at once; it touches all of them, so it has to follow the
  // last one made.
  resizeEvent(nullptr);

  // The component draws into the preview window: every entry names it.
  const HWND previewHandle = win::CreateObjectWindow(preview_, [](MSG&) -> LRESULT { return 0; });
  model_.SetPreview(previewHandle);
  restore_.setSingleShot(true);
  // The record is looked up when the timer fires, not when it starts: if a reload has dropped the
  // choice by then, Apply gives null and nothing is sent.
  connect(&restore_, &QTimer::timeout, this, [this] {
    if (AnalyticsRecord* record = model_.Apply(); record && filter_)
      Command(kCmdRestore, 0, reinterpret_cast<MsgParam>(record));
  });
  connect(cameras_, qOverload<int>(&QComboBox::activated), this, [this](int item) { SelectCamera(item); });
  connect(add_, &QPushButton::clicked, this, [this] { Add(); });
  connect(clearAll_, &QPushButton::clicked, this, [this] { ClearAll(); });
  connect(ok_, &QPushButton::clicked, this, [this] { Confirm(); });
  ShowButtons();
}

CpConfigIntelligent::~CpConfigIntelligent() {
  restore_.stop();
  // SetPreview gave every entry the same handle, so it is destroyed once, through entry 0.
  if (model_.Entry(0).preview) DestroyWindow(model_.Entry(0).preview);
}

void CpConfigIntelligent::resizeEvent(QResizeEvent*) {
  if (!cameras_) return;
  const int gap = 16, w = width();
  cameraLabel_->setGeometry(gap, gap, 80, 28);
  cameras_->setGeometry(gap + 88, gap, 300, 28);
  // The preview ends above OK, which stands 200 pixels above the page's bottom edge.
  const int okTop = height() - 200;
  // The smaller of the width and height limits wins, but never less than 60. A page of 1000 by 700
  // gives okTop 500 and limits of 531 and 428, so the preview is 570 by 428 and the controls start
  // at x = 609.
  const int previewHeight = std::max(60, std::min((w - 2 * gap - 260) * 3 / 4, okTop - 16 - (gap + 40)));
  preview_->setGeometry(gap, gap + 40, previewHeight * 4 / 3, previewHeight);
  const int x = preview_->geometry().right() + 24, sw = w - x - gap;
  sensitivity_->setGeometry(x, gap + 40, sw, 24);
  for (int i = 0; i < 3; ++i) {
    blockLabels_[i]->setGeometry(x, gap + 72 + i * 56, sw, 22);
    sliders_[i]->setGeometry(x, gap + 94 + i * 56, sw, 24);
  }
  add_->setGeometry(x, gap + 250, (sw - 8) / 2, 30);
  clearAll_->setGeometry(x + (sw - 8) / 2 + 8, gap + 250, (sw - 8) / 2, 30);
  ok_->move((w - ok_->width()) / 2, okTop);
  note_->setGeometry(gap, okTop + ok_->height() + 16, w - 2 * gap, 44);
}

void CpConfigIntelligent::SetAnalyticsFilter(IkaFilter* filter) {
  filter_ = filter;
  proxy_.SetTarget(filter);
  ShowButtons();
}

void CpConfigIntelligent::ShowButtons() {
  const bool usable = static_cast<bool>(filter_);
  const bool chosen = model_.Selected() > 0;
  add_->setEnabled(usable && chosen);
  clearAll_->setEnabled(usable && chosen);
  ok_->setEnabled(usable && chosen);
  note_->setVisible(!usable);
}

void CpConfigIntelligent::Command(uint64_t id, MsgParam p1, MsgParam p3, std::shared_ptr<const void> payload,
                                  CkaFilterTxdProxy::Done done) {
  // Without a component the command is dropped and done never runs. payload owns what p1 or p3
  // points at when that was allocated for this one command.
  if (!filter_) return;
  proxy_.Post(id, p1, 0, p3, std::move(payload), std::move(done));
}

void CpConfigIntelligent::ShowSliders() {
  for (int i = 0; i < AnalyticsPageModel::kBlocks; ++i) {
    sliders_[i]->setValue(model_.Shown()[static_cast<size_t>(i)]);
    sliders_[i]->setEnabled(i < model_.Blocks());
  }
}

void CpConfigIntelligent::LoadPageData() {
  cameras_->clear();
  const bool kept = model_.Load();
  // Channel 3 reads CH03. The channel also goes along as item data, which SelectCamera uses
  // instead of the row.
  for (const layout::RosterCamera& c : model_.Listed())
    cameras_->addItem(QStringLiteral("CH%1 - %2").arg(c.channel, 2, 10, QLatin1Char('0')).arg(c.name), c.channel);
  if (kept) {
    // setCurrentIndex does not emit activated, which only a user's pick does, so restoring the row
    // sends no select command.
    cameras_->setCurrentIndex(model_.ListedRow());
  } else {
    if (filter_) {
      // The component stops its preview: into the page's window when nothing was chosen.
      auto window =
          std::make_shared<int64_t>(static_cast<int64_t>(reinterpret_cast<intptr_t>(model_.Entry(0).preview)));
      Command(kCmdNoSelection, reinterpret_cast<MsgParam>(window.get()), 0, window);
    }
    ShowSliders();
    cameras_->setCurrentIndex(-1);
  }
  ShowButtons();
}

void CpConfigIntelligent::SelectCamera(int item) {
  // A row without data yields 0, which Select refuses, so the page stays as it is.
  const int32_t channel = static_cast<int32_t>(cameras_->itemData(item).toInt());
  if (!model_.Select(channel)) return;
  if (Window()) Window()->ShowText(std::u16string(), CdConfig::kNoticeTicks);
  // A restore still waiting for the previous camera must not fire for this one. The timer starts
  // again only if the new camera has blocks, 500 ms after its select command.
  restore_.stop();
  if (filter_) Command(kCmdSelect, 0, reinterpret_cast<MsgParam>(&model_.Entry(channel)));
  if (model_.Blocks() > 0) restore_.start(kRestoreDelayMs);
  ShowSliders();
  ShowButtons();
}

bool CpConfigIntelligent::Add() {
  if (!filter_) return false;
  // The number starts at 1 and is read again in the callback, whose own copy of the pointer keeps
  // it alive until then.
  auto blocks = std::make_shared<int64_t>(1);
  Command(kCmdAdd, reinterpret_cast<MsgParam>(blocks.get()), 0, blocks,
          [this, blocks, asked = model_.Selected()](HRESULT r) {
            if (model_.Added(asked, r, *blocks)) ShowSliders();
          });
  return true;
}

bool CpConfigIntelligent::ClearAll() {
  if (!filter_) return false;
  auto record = std::make_shared<ClearAllRecord>();
  Command(kCmdClearAll, 0, reinterpret_cast<MsgParam>(record.get()), record, [this, asked = model_.Selected()](HRESULT r) {
    if (model_.Cleared(asked, r)) ShowSliders();
  });
  return true;
}

bool CpConfigIntelligent::Confirm() {
  AnalyticsRecord* record = model_.Apply();
  if (!record || !filter_) return false;
  // Copied at the click, so slider moves made before the answer arrives do not get into the
  // record.
  const std::array<int32_t, AnalyticsPageModel::kBlocks> sent = model_.Shown();
  // The record is the page's own and outlives the command (the destructor closes the proxy).
  Command(kCmdConfirm, 0, reinterpret_cast<MsgParam>(record), nullptr, [this, record, sent](HRESULT r) {
    const uint32_t notice = AnalyticsPageModel::Confirmed(record, sent, r);
    if (notice && Window()) Window()->ShowStringId(notice, CdConfig::kNoticeTicks);
  });
  return true;
}
