// What a camera page's model asks of a live preview: the commands of the live-preview
// component, each answered synchronously (0, or the component's failure). The live-preview
// control (LumoraCtrl.h) is the real one; a model's tests may stand in a recorder.
//
//   if (preview->StartLiveVideo(6, 1, stream) == 0) preview->SetMaskWindows(list);
//
// GUI thread only. An operation of the real control keeps the GUI thread's events running
// while the component works, so a page may be entered again from an event meanwhile.
#pragma once
#include <QSize>

#include <cstdint>
#include <string>

#include "common/preview/live_preview.h"
#include "platform/com/com.h"

class PreviewPort {
 public:
  virtual ~PreviewPort() = default;
  virtual HRESULT StartLiveVideo(int32_t argA, int32_t argB, const std::u16string& streamText) = 0;
  virtual HRESULT StopLiveVideo() = 0;
  // Between a start that worked and the next stop.
  virtual bool IsRunning() const = 0;
  virtual HRESULT ShowPanel(int32_t panel, bool show, const std::u16string& text) = 0;
  virtual HRESULT ShowMaskWindow(int32_t number, bool show, int32_t value, const std::u16string& text,
                                 int32_t largestWidth, int32_t largestHeight) = 0;
  virtual HRESULT SetMaskWindows(const PreviewMaskList& list) = 0;
  virtual HRESULT ReadMaskWindows(PreviewMaskList* list) = 0;
  // The motion windows (ShowPanel with an empty text shows or removes one by number).
  virtual HRESULT SetMotionWindows(const PreviewMotionList& list) = 0;
  virtual HRESULT ReadMotionWindows(PreviewMotionList* list) = 0;
  virtual HRESULT SelectPanel(int32_t panel) = 0;
  virtual HRESULT SetPanels(const PreviewPanelList& list) = 0;
  virtual HRESULT SetDisplayMode(int32_t mode) = 0;
  // The preview window's client size (panel rectangles are in its pixels).
  virtual QSize ClientSize() const = 0;
  // Takes the mouse (masks dragged) or not.
  virtual void SetInputEnabled(bool enabled) = 0;
};
