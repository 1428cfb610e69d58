#include "Com/Layout/kelGuiLayoutBasic/campages/DisplayModel.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "platform/win/gui_thread.h"

namespace {
// Integer scaling of a value from the camera's space into the client's (truncated).
int32_t Scale(int32_t v, int client, int space) { return static_cast<int32_t>(int64_t{v} * client / space); }
}  // namespace

namespace {
// One entry of a preview's panel list: its first three values, the rectangle scaled from the
// camera's space into the client's, the display mode.
PreviewPanelEntry PanelEntry(std::array<int32_t, 3> head, int32_t x, int32_t y, int32_t w, int32_t h, QSize client,
                             int spaceWidth, int spaceHeight, int32_t mode) {
  PreviewPanelEntry e;
  e.v[0] = head[0], e.v[1] = head[1], e.v[2] = head[2];
  e.v[3] = Scale(x, client.width(), spaceWidth);
  e.v[4] = Scale(y, client.height(), spaceHeight);
  e.v[5] = e.v[3] + Scale(w, client.width(), spaceWidth);
  e.v[6] = e.v[4] + Scale(h, client.height(), spaceHeight);
  e.v[40] = mode;
  return e;
}

// The list of the panels (at most five) in the modes that have panels; empty in the others.
template <class Make>
PreviewPanelList PanelList(const FishEyeLayout& layout, Make make) {
  PreviewPanelList list{};
  if (layout.displayMode != 3 && layout.displayMode != 4) return list;
  list.count = std::min<int>(static_cast<int>(layout.panels.size()), 5);
  for (int i = 0; i < list.count; ++i) list.entries[i] = make(i, layout.panels[i]);
  return list;
}
}  // namespace

PreviewPanelList DisplayModel::MainList(const FishEyeLayout& layout, QSize client) {
  return PanelList(layout, [&](int i, const FishEyePanel& p) {
    const int32_t chosen = layout.displayMode == 4 && i == layout.currentPanel ? 1 : 0;
    return PanelEntry({1, i + 1, chosen}, p.winX, p.winY, p.winWidth, p.winHeight, client, kMainWidth, kMainHeight,
                      layout.displayMode);
  });
}

PreviewPanelList DisplayModel::StripList(const FishEyeLayout& layout, QSize client) {
  return PanelList(layout, [&](int i, const FishEyePanel& p) {
    return PanelEntry({i == layout.currentPanel ? 1 : 0, i + 1, p.enable}, p.startX, p.startY, p.width, p.height,
                      client, kStripWidth, kStripHeight, layout.displayMode);
  });
}

void DisplayModel::OnLoad() {
  mode_ = Record()->fishEye.displayMode;
  Changed();
  if (!main_ || !strip_) return;
  main_->StartLiveVideo(8, 1, PreviewStream(0));
  strip_->StartLiveVideo(6, 1, PreviewStream(1), WhileLoaded([this](HRESULT hr) {
                           if (hr != 0) {
                             StopPreviews();
                             return;
                           }
                           main_->SetDisplayMode(mode_);
                           SendPanelLists([this] {
                             const FishEyeLayout& l = Record()->fishEye;
                             if (l.displayMode == 4) main_->SelectPanel(l.currentPanel + 1);
                           });
                         }));
  // Both previews stop with the window.
  host_.RegisterLivePreview([main = main_, strip = strip_] {
    for (PreviewPort* p : {main, strip})
      if (p->IsRunning()) p->StopLiveVideo();
  });
}

void DisplayModel::OnLeave() { StopPreviews(); }

void DisplayModel::StopPreviews() {
  for (PreviewPort* p : {main_, strip_})
    if (p && p->IsRunning()) p->StopLiveVideo();
  host_.RegisterLivePreview(nullptr);
}

void DisplayModel::SendPanelLists(std::function<void()> then) {
  ReadSettingsAgain([this, then = std::move(then)](bool current) {
    if (!current) return;
    const FishEyeLayout& l = Record()->fishEye;
    if (main_ && StripShown()) main_->SetPanels(MainList(l, main_->ClientSize()));
    if (strip_) strip_->SetPanels(StripList(l, strip_->ClientSize()));
    if (then) then();
  });
}

void DisplayModel::AskFishEye(std::function<HRESULT(CameraHttpApiFacade&, const CameraLogin&)> job,
                              std::function<void(HRESULT, bool)> then) {
  Ask(std::move(job), [this, then = std::move(then)](HRESULT hr, bool current) {
    if (hr != 0) host_.Notice(txt::kTransactionFailed);
    if (then) then(hr, current);
  });
}

void DisplayModel::ChooseMode(int32_t mode) {
  if (!Loaded() || mode < 1 || mode > 4) return;
  AskFishEye(
      [mode](CameraHttpApiFacade& f, const CameraLogin& c) {
        return f.SetFishEyeDisplayMode(c, mode);
      },
      [this, mode](HRESULT hr, bool current) {
        if (!current) return;
        if (hr != 0) {
          Changed();  // the radios show the mode the camera kept
          return;
        }
        mode_ = mode;
        Record()->fishEye.displayMode = mode;
        Changed();
        const int panels = Record()->fishEye.panelCount;
        auto displayMode = [this, mode] {
          for (PreviewPort* p : {main_, strip_})
            if (p) p->SetDisplayMode(mode);
        };
        if (mode == 1 || mode == 2) {
          if (main_)
            for (int i = 1; i <= panels; ++i) main_->ShowPanel(i, false, std::u16string());
          displayMode();
          return;
        }
        SendPanelLists([this, mode, displayMode] {
          const FishEyeLayout& l = Record()->fishEye;
          for (int i = 1; i <= l.panelCount; ++i) {
            const std::u16string number = QString::number(i).toStdU16String();
            if (main_) main_->ShowPanel(i, false, std::u16string());
            if (strip_) strip_->ShowPanel(i, true, number);
          }
          if (mode == 4 && main_)
            main_->ShowPanel(l.currentPanel + 1, true, QString::number(l.currentPanel + 1).toStdU16String());
          displayMode();
        });
      });
}

void DisplayModel::OnPanelChosen(int32_t panel) {
  if (!Loaded() || panel < 1 || panel > static_cast<int32_t>(Record()->fishEye.panels.size())) return;
  AskFishEye(
      [panel](CameraHttpApiFacade& f, const CameraLogin& c) {
        return f.SetFishEyePanelSelect(c, panel - 1);
      },
      [this, panel](HRESULT hr, bool) {
        if (hr == 0 && Record()) Record()->fishEye.currentPanel = panel - 1;
      });
}

void DisplayModel::OnPanelMoved(int32_t panel, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!Loaded() || !strip_ || panel < 1 || panel > static_cast<int32_t>(Record()->fishEye.panels.size())) return;
  const QSize strip = strip_->ClientSize();
  if (strip.width() <= 0 || strip.height() <= 0) return;
  const int32_t x = Scale(left, kStripWidth, strip.width());
  const int32_t y = Scale(top, kStripHeight, strip.height());
  const int32_t width = Scale(right - left, kStripWidth, strip.width());
  const int32_t height = Scale(bottom - top, kStripHeight, strip.height());
  const bool panelModes = StripShown();
  AskFishEye(
      [=](CameraHttpApiFacade& f, const CameraLogin& c) {
        if (panelModes)
          return f.SetFishEyePanelSetting(c, panel - 1, 1, x, y, width, height);
        return f.SetFishEyePanelShift(c, panel - 11, 1, x, y, +kStripWidth,
                          +kStripHeight);
      },
      [this, panel, x, y, width, height](HRESULT hr, bool) {
        if (hr != 0 || !Record() || panel > static_cast<int32_t>(Record()->fishEye.panels.size())) return;
        FishEyePanel& p = Record()->fishEye.panels[panel - 1];
        p.startX = x, p.startY = y, p.width = width, p.height = height;
      });
}

// ---------------------------------------------------------------- hub events

PanelEvents::PanelEvents(QObject* context, const char16_t* name, Handler handler)
    : context_(context), handler_(std::move(handler)) {
  if (ConnectHub() == S_OK) Register(~uint64_t{0}, name, this);
}

PanelEvents::~PanelEvents() { Disconnect(); }

void PanelEvents::OnUserEvent(uint64_t, uint64_t type, const void* payload) {
  // Runs on the hub's thread: the event's values are copied and handed to the GUI thread.
  if ((type >> 32) != 0 || (type != kPreviewPanelChosen && type != kPreviewPanelMoved) || !payload) return;
  const auto* bytes = static_cast<const uint8_t*>(payload);
  int32_t panel = 0, rect[4] = {};
  std::memcpy(&panel, bytes + 8, sizeof panel);
  std::memcpy(rect, bytes + 144, sizeof rect);
  win::RunOnGui(context_, [handler = handler_, type, panel, l = rect[0], t = rect[1], r = rect[2], b = rect[3]] {
    handler(type, panel, l, t, r, b);
  });
}
