// How a page of the camera details window is built. Every page is two classes:
//
//  - a model (`<Name>Model`, derived from CameraPageModel): what the page reads from the
//    camera's settings record, what it checks, what it sends and what it puts back. It owns
//    the page's working values and touches no widget. It reaches the camera only through its
//    CameraPageHost (devices/CameraPageHost.h): `Ask` runs a job on the window's request line
//    off the GUI thread, the answer comes back on the GUI thread. Results the operator must
//    see go through the host's notices. A live preview is a PreviewPort it is handed.
//  - a view (`Cp...`, derived from CameraPageView): the widgets, in the client's dark look (the
//    application's palette, the control kit; texts by string id). It builds the controls, hands
//    every user action to the model (a click, a released slider, a chosen entry) and shows the
//    model's values again in Refresh(), which the model asks for with Changed() whenever an
//    answer changed them.
//
// The window drives the view with Show(mode): kShow loads the model from the records (each
// time: unapplied edits are dropped), kOtherChosen lets the model put back what it only tried
// and stop its preview (Leave), kHide forgets the records. The window's close runs Closing().
// A page is added to the window in CameraDetailsPages.cpp (MakeCameraDetailsPage, by its
// resource id); its tests drive the model against the camera simulator with a host of their own
// (campages/tests/page_host.h), and the view through real input.
//
//   class AudioModel : public CameraPageModel {
//     void OnLoad() override { working_ = Record()->audio; Changed(); }
//     void Apply() {   // stored in the record only once the camera took it; a failure is reported
//       Save(u"/json/SetAudioStreamSettings", Body(working_), [sent = working_](CameraSettingsRecord& r) {
//         r.audio = sent;
//       }, txt::kSettingSaved);
//     }
//   };
//
// Requests are made in the order the operator acts and reach the camera in that order. Every
// request the page makes may fail: the failure is reported, and nothing is stored as saved.
#pragma once
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraRecords.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/PreviewPort.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/CameraDetails.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/CameraPageHost.h"
#include "res/text_ids.h"

class CameraPageModel {
 public:
  // "The transaction failed."

  explicit CameraPageModel(CameraPageHost& host) : host_(host) {}
  virtual ~CameraPageModel() = default;
  CameraPageModel(const CameraPageModel&) = delete;
  CameraPageModel& operator=(const CameraPageModel&) = delete;

  // The page is shown: the working values from the camera's records. False, and nothing done,
  // while the window has no camera.
  bool Load();
  // Another page was chosen: what was only tried goes back, the preview stops; the records are
  // forgotten.
  void Leave();
  // The window closes while this page is shown.
  void Closing();
  // The records are forgotten (hidden page).
  void Unload();
  bool Loaded() const { return settings_ != nullptr; }

  // The view's Refresh, called when an answer changed the working values.
  void SetChangedListener(std::function<void()> listener) { changed_ = std::move(listener); }

 protected:
  virtual void OnLoad() = 0;
  virtual void OnLeave() {}
  virtual void OnClosing() {}

  // The loaded camera's records (null while none).
  CameraSettingsRecord* Record() const { return settings_ ? &settings_->rec : nullptr; }
  CCameraSetting_GM* Settings() const { return settings_; }
  const DeviceRow* Device() const { return device_; }
  // Runs job through the host. `current` tells the answer whether the load that asked is still
  // the page's: an answer that comes after the page left (or loaded again) must not change the
  // working values, though its failure is still worth reporting.
  bool Ask(CameraJob job, std::function<void(HRESULT hr, bool current)> then, uint32_t busyText = 0);
  // Reads a record with one operation of the camera interface; `then` gets it. A failed read is
  // reported ("The transaction failed.") and `then` does not run.
  //   Read(&CameraHttpApiFacade::GetCameraDefaultSettings, [this](const ImageSettings& s, bool current) {...});
  template <class Record>
  bool Read(HRESULT (CameraHttpApiFacade::*read)(const CameraLogin&, Record*),
            std::function<void(const Record&, bool current)> then, uint32_t busyText = 0) {
    auto out = std::make_shared<Record>();
    return Ask([read, out](CameraHttpApiFacade& f, const CameraLogin& c) { return (f.*read)(c, out.get()); },
               [this, out, then = std::move(then)](HRESULT hr, bool current) {
                 if (hr != 0) {
                   host_.Notice(txt::kTransactionFailed);
                   return;
                 }
                 then(*out, current);
               },
               busyText);
  }
  // Reads all of the camera's settings again into its record (a failure is reported and the
  // record kept); `then` runs either way.
  bool ReadSettingsAgain(std::function<void(bool current)> then);
  // Sends a change; once the camera took it, `store` puts what was sent into the record and the
  // operator is told `saved`. A failure is reported and nothing is stored.
  bool Save(std::u16string path, std::string body, std::function<void(CameraSettingsRecord&)> store, uint32_t saved);
  // A JSON-family request with its verdict checked (SendCameraJson); body null: a GET.
  bool SendJson(std::u16string path, std::optional<std::string> body, std::function<void(HRESULT, bool)> then);
  void Changed() {
    if (changed_) changed_();
  }
  // `then` wrapped so that it runs only while this load is the page's: an answer that comes
  // after the page was left (or loaded again, or the model went) is dropped.
  //   preview_->ReadMaskWindows(WhileLoaded([this](HRESULT hr, const PreviewMaskList& m) { ... }));
  template <class F>
  auto WhileLoaded(F then) {
    return [this, life = std::weak_ptr<const bool>(life_), asked = load_, then = std::move(then)](auto&&... a) {
      if (life.expired() || asked != load_ || !Loaded()) return;
      then(std::forward<decltype(a)>(a)...);
    };
  }
  // Starts a live preview of the loaded camera's stream (0 main, 1 second; the main one when the
  // camera has no second) and has the window stop it when it closes. `then` gets the preview's
  // answer while this load is current. False, and nothing asked, without a preview or camera.
  bool StartPreview(PreviewPort* preview, int32_t argA, int32_t argB, int stream = 0,
                    std::function<void(HRESULT)> then = nullptr);
  // Stops it when it runs; the window forgets it.
  void StopPreview(PreviewPort* preview);
  std::u16string PreviewStream(int stream) const;

  CameraPageHost& host_;

 private:
  CCameraSetting_GM* settings_ = nullptr;
  const DeviceRow* device_ = nullptr;
  uint64_t load_ = 0;
  std::shared_ptr<const bool> life_ = std::make_shared<const bool>(true);
  std::function<void()> changed_;
};

// The widget of a page: forwards the window's Show modes to its model. The model is usually a
// member of the derived view: the base only keeps the reference, and the derived constructor
// calls ListenToModel() once the model exists.
class CameraPageView : public CameraDetailsPage {
 public:
  // The page and its controls take the client's palette (dark fields, buttons and lists).
  CameraPageView(CameraPageModel& model, QWidget* parent);
  void Show(int mode, int argument) override;
  void OnWindowClosing() override { model_.Closing(); }

 protected:
  // The model's values into the controls.
  virtual void Refresh() = 0;
  void ListenToModel() {
    model_.SetChangedListener([this] { Refresh(); });
  }

 private:
  CameraPageModel& model_;
};

namespace campages {
// The windows a preview read gave back (at most `entries` of its five count) into the page's
// blocks, by their numbers from 1; a number the page does not have is ignored.
template <class Block, size_t N>
void TakeWindows(const PreviewMaskEntry (&read)[5], int count, int entries, Block (&blocks)[N]) {
  for (int i = 0; i < std::min(std::clamp(count, 0, 5), entries); ++i) {
    const PreviewMaskEntry& e = read[i];
    if (e.number < 1 || e.number > static_cast<int>(N)) continue;
    Block& b = blocks[e.number - 1];
    b.enable = e.enable;
    b.startX = e.left, b.startY = e.top, b.width = e.right - e.left, b.height = e.bottom - e.top;
  }
}

// The page's first `windows` blocks that have a size, as a preview's list of at most five
// windows numbered from 1; the count given back.
template <class Block, size_t N>
int32_t PutWindows(const Block (&blocks)[N], int windows, PreviewMaskEntry (&out)[5]) {
  int32_t count = 0;
  for (int i = 0; i < std::min(windows, static_cast<int>(N)) && count < 5; ++i) {
    const Block& b = blocks[i];
    if (b.width <= 0 || b.height <= 0) continue;  // nothing to draw
    PreviewMaskEntry& e = out[count++];
    e.number = i + 1;
    e.enable = b.enable;
    e.left = b.startX, e.top = b.startY, e.right = b.startX + b.width, e.bottom = b.startY + b.height;
  }
  return count;
}

// A text of the layout component's string table in the current language.
std::u16string Str(uint32_t id);
QString QStr(uint32_t id);
// The entries of a "text,value;" string-table list.
struct Choice {
  std::u16string text;
  int32_t value = 0;
};
std::vector<Choice> Choices(uint32_t stringId);
}  // namespace campages
