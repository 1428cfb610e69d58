// The live preview inside a camera page: a placeholder control of the page becomes the
// window the live-preview component draws into, and each operation sends that component
// one command through a command agent, so a slow camera never freezes the page.
//
//   Lumora1::CLumoraCtrl preview;
//   preview.Create(page, 1301, CATID_LivePreviews, IID_ILivePreview, kLivePreviewClassText, 640, 360);
//   preview.StartLiveVideo(6, 1, streamUrl, [](HRESULT hr) { ... });   // 0, or the component's failure
//   preview.ReadMaskWindows([](HRESULT hr, const PreviewMaskList& masks) { ... });
//
// Every operation answers E_FAIL without sending when the component was not created, 258 after
// 20 s without an answer; commands queue behind the one the component is working on.
// GUI thread only.
#pragma once
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/campages/PreviewPort.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/FilterTxdProxy.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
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

  void StartLiveVideo(int32_t argA, int32_t argB, const std::u16string& streamText, Done done = nullptr) override;
  void StopLiveVideo(Done done = nullptr) override;
  bool IsRunning() const override { return running_; }
  void ShowPanel(int32_t panel, bool show, const std::u16string& text, Done done = nullptr) override;
  void ShowMaskWindow(int32_t number, bool show, int32_t value, const std::u16string& text, int32_t largestWidth,
                      int32_t largestHeight, Done done = nullptr) override;
  void SetMaskWindows(const PreviewMaskList& list, Done done = nullptr) override;
  void ReadMaskWindows(MasksRead done) override;
  void SetMotionWindows(const PreviewMotionList& list, Done done = nullptr) override;
  void ReadMotionWindows(MotionRead done) override;
  void SelectPanel(int32_t panel, Done done = nullptr) override;
  void SetPanels(const PreviewPanelList& list, Done done = nullptr) override;
  void SetDisplayMode(int32_t mode, Done done = nullptr) override;
  QSize ClientSize() const override;
  void SetInputEnabled(bool enabled) override;

  // Tests: a shorter time-out.
  void SetTimeout(DWORD ms) { agent_.SetTimeout(ms, true); }

 protected:
  bool OnEvent(QEvent*) override { return false; }

 private:
  // Posts one command; `payload` (what p1 or p3 points at) lives until the command ended.
  void Command(uint64_t id, MsgParam p1, MsgParam p3, std::shared_ptr<const void> payload, Done done);
  // A list the component fills, handed to `done`.
  template <class List>
  void Read(uint64_t id, std::function<void(HRESULT, const List&)> done);
  template <class T>
  void CommandWith(uint64_t id, std::shared_ptr<T> payload, Done done) {
    const MsgParam p3 = reinterpret_cast<MsgParam>(payload.get());
    Command(id, 0, p3, std::move(payload), std::move(done));
  }

  QPointer<QWidget> owner_;
  int32_t created_ = 0;
  bool running_ = false;
  uint64_t startStop_ = 0;  // counts the starts and stops asked: a start's late failure is its own only
  HWND window_ = nullptr;
  CkaFilterTxdProxy agent_;
};

}  // namespace Lumora1
