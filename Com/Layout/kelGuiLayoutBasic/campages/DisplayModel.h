// The camera's Display page without its widgets (fish-eye cameras): the display mode ("1 R",
// "4 R", "1 P", "2 P") and the dewarped panels, shown on two previews, the main view and the
// panel strip below it. A panel the operator chooses or moves on a preview comes from the
// live-preview component through the event hub (PanelEvents) and becomes a fish-eye request.
// Each change goes to the camera at once; there is no Apply.
#pragma once
#include <QObject>
#include <QSize>

#include <functional>

#include "Com/Layout/kelGuiLayoutBasic/campages/CameraPage.h"
#include "common/evtclient/EvtClient.h"

class DisplayModel : public CameraPageModel {
 public:
  // The spaces the camera's panel rectangles are in.
  static constexpr int kMainWidth = 1920, kMainHeight = 1080, kStripWidth = 1920, kStripHeight = 270;

  explicit DisplayModel(CameraPageHost& host) : CameraPageModel(host) {}
  void SetPreviews(PreviewPort* main, PreviewPort* strip) {
    main_ = main;
    strip_ = strip;
  }

  int32_t DisplayMode() const { return mode_; }
  // The panel strip shows in the modes with panels ("1 R", "4 R").
  bool StripShown() const { return mode_ == 3 || mode_ == 4; }
  // A display mode radio (1-4).
  void ChooseMode(int32_t mode);
  // The live-preview component's panel events (GUI thread): the panel is 1-based, the
  // rectangle in the strip's client pixels.
  void OnPanelChosen(int32_t panel);
  void OnPanelMoved(int32_t panel, int32_t left, int32_t top, int32_t right, int32_t bottom);

  static PreviewPanelList MainList(const FishEyeLayout& layout, QSize client);
  static PreviewPanelList StripList(const FishEyeLayout& layout, QSize client);

 protected:
  void OnLoad() override;
  void OnLeave() override;

 private:
  // Reads the camera's settings again, then gives both previews their panels; `then` after.
  void SendPanelLists(std::function<void()> then);
  void StopPreviews();
  void AskFishEye(std::function<HRESULT(CameraHttpApiFacade&, const CameraLogin&)> job,
                  std::function<void(HRESULT, bool)> then);

  PreviewPort* main_ = nullptr;
  PreviewPort* strip_ = nullptr;
  int32_t mode_ = 0;
};

// The panel events of the live-preview component, taken from the event hub's thread to the GUI
// thread: the page's handlers never run on the hub's thread.
class PanelEvents : public XEvt::CkaEvtMgr {
 public:
  using Handler =
      std::function<void(uint64_t type, int32_t panel, int32_t left, int32_t top, int32_t right, int32_t bottom)>;
  // Registers with the hub under `name` for every event class; `context` (GUI thread) bounds the
  // handler's life.
  PanelEvents(QObject* context, const char16_t* name, Handler handler);
  ~PanelEvents() override;
  bool Registered() const { return ListenerId() != 0; }

 protected:
  void OnUserEvent(uint64_t sourceId, uint64_t type, const void* payload) override;

 private:
  QObject* context_;
  Handler handler_;
};
