// The live preview inside a camera page: a placeholder control of the page becomes the
// window the live-preview component draws into, and each operation sends that component
// one command through a command agent, so a slow camera never freezes the page.
//
//   Lumora1::CLumoraCtrl preview;
//   preview.Create(page, 1301, CATID_LivePreviews, IID_ILivePreview, kLivePreviewClassText, 640, 360);
//   preview.StartLiveVideo(6, 1, streamUrl);      // 0, or the component's failure
//   PreviewMaskList masks{};  preview.ReadMaskWindows(&masks);
//
// Every operation answers E_FAIL without sending when the component was not created, 1 while
// another command of this control is still running, 258 after 20 s without an answer.
// GUI thread only.
#pragma once
#include <QPointer>
#include <QWidget>

#include <string>

#include "Com/Layout/kelGuiLayoutBasic/campages/PreviewPort.h"
#include "Com/Layout/kelGuiLayoutBasic/core/FilterTxdProxy.h"
#include "Com/Layout/kelGuiLayoutBasic/core/Subclass.h"
#include "common/preview/live_preview.h"

namespace Lumora1 {

class CLumoraCtrl final : public CWindowSubclass, public PreviewPort {
 public:
  static constexpr DWORD kCommandTimeoutMs = 20000;

  explicit CLumoraCtrl(QWidget* owner = nullptr) : owner_(owner) {}
  ~CLumoraCtrl() override;

  // Subclasses the placeholder, resizes it (a size above 0 replaces the current one) and
  // creates the component of the category whose class is classText. E_FAIL on failure.
  HRESULT Create(QWidget* page, int placeholderId, REFGUID category, REFIID iid, const char16_t* classText,
                 int width, int height);
  // Create's last step, with the component found: subclass, size and the agent's target.
  HRESULT Attach(QWidget* page, int placeholderId, IkaFilter* component, int width, int height);
  bool IsCreated() const { return created_ != 0; }
  HWND PreviewWindow() const { return window_; }

  HRESULT StartLiveVideo(int32_t argA, int32_t argB, const std::u16string& streamText) override;
  HRESULT StopLiveVideo() override;
  bool IsRunning() const override { return running_; }
  HRESULT ShowPanel(int32_t panel, bool show, const std::u16string& text) override;
  HRESULT ShowMaskWindow(int32_t number, bool show, int32_t value, const std::u16string& text, int32_t largestWidth,
                         int32_t largestHeight) override;
  HRESULT SetMaskWindows(const PreviewMaskList& list) override;
  HRESULT ReadMaskWindows(PreviewMaskList* list) override;
  HRESULT SetMotionWindows(const PreviewMotionList& list) override;
  HRESULT ReadMotionWindows(PreviewMotionList* list) override;
  HRESULT SelectPanel(int32_t panel) override;
  HRESULT SetPanels(const PreviewPanelList& list) override;
  HRESULT SetDisplayMode(int32_t mode) override;
  QSize ClientSize() const override;
  void SetInputEnabled(bool enabled) override;

  // Tests: a shorter time-out.
  void SetTimeout(DWORD ms) { agent_.SetTimeout(ms, true); }

 protected:
  bool OnEvent(QEvent*) override { return false; }

 private:
  HRESULT Command(uint64_t id, MsgParam p1, MsgParam p3);

  QPointer<QWidget> owner_;
  int32_t created_ = 0;
  bool running_ = false;
  HWND window_ = nullptr;
  // What a command points at stays here until the next command: the agent refuses a new
  // one while the worker may still read or write the last, and it joins the worker before
  // these go (it is declared after them).
  struct Payloads {
    PreviewStart start;
    int64_t stopWindow = 0;
    PreviewPanelText panelText;
    PreviewMaskWindow maskWindow;
    PreviewMaskList masks;
    PreviewMaskList read;
    PreviewMotionList motion;
    PreviewMotionList motionRead;
    PreviewPanelSelect select;
    PreviewPanelList panels;
  } payload_;
  CkaFilterTxdProxy agent_;
};

}  // namespace Lumora1
