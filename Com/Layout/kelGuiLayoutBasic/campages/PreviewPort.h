// What a camera page's model asks of a live preview: the commands of the live-preview
// component. Each command returns at once; its answer (0, or the component's failure) comes to
// the optional continuation later on the GUI thread, never inside the call, and commands reach
// the component in the order they were made. The live-preview control (LumoraCtrl.h) is the
// real one; a model's tests may stand in a recorder.
//
//   preview->StartLiveVideo(6, 1, stream, [this](HRESULT hr) { if (hr == 0) ...; });
//   preview->ReadMaskWindows([this](HRESULT hr, const PreviewMaskList& masks) { ... });
//
// GUI thread only. A continuation may outlive the page that asked: a model hands in one that
// checks its load is still current (CameraPageModel::WhileLoaded). A preview that goes drops
// the answers it still owes.
#pragma once
#include <QSize>

#include <cstdint>
#include <functional>
#include <string>

#include "common/preview/live_preview.h"
#include "platform/com/com.h"

class PreviewPort {
 public:
  using Done = std::function<void(HRESULT)>;
  using MasksRead = std::function<void(HRESULT, const PreviewMaskList&)>;
  using MotionRead = std::function<void(HRESULT, const PreviewMotionList&)>;

  virtual ~PreviewPort() = default;
  virtual void StartLiveVideo(int32_t argA, int32_t argB, const std::u16string& streamText, Done done = nullptr) = 0;
  virtual void StopLiveVideo(Done done = nullptr) = 0;
  // From a start asked until the next stop asked (or the start's failure).
  virtual bool IsRunning() const = 0;
  virtual void ShowPanel(int32_t panel, bool show, const std::u16string& text, Done done = nullptr) = 0;
  virtual void ShowMaskWindow(int32_t number, bool show, int32_t value, const std::u16string& text,
                              int32_t largestWidth, int32_t largestHeight, Done done = nullptr) = 0;
  virtual void SetMaskWindows(const PreviewMaskList& list, Done done = nullptr) = 0;
  virtual void ReadMaskWindows(MasksRead done) = 0;
  // The motion windows (ShowPanel with an empty text shows or removes one by number).
  virtual void SetMotionWindows(const PreviewMotionList& list, Done done = nullptr) = 0;
  virtual void ReadMotionWindows(MotionRead done) = 0;
  virtual void SelectPanel(int32_t panel, Done done = nullptr) = 0;
  virtual void SetPanels(const PreviewPanelList& list, Done done = nullptr) = 0;
  virtual void SetDisplayMode(int32_t mode, Done done = nullptr) = 0;
  // The preview window's client size (panel rectangles are in its pixels).
  virtual QSize ClientSize() const = 0;
  // Takes the mouse (masks dragged) or not; at once, no command.
  virtual void SetInputEnabled(bool enabled) = 0;
};
