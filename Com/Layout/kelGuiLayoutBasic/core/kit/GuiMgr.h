// The GUI-object manager of a window: it holds the window's top-level objects in
// creation order, creates them the first time the window is sized, relays
// painting, mouse input and object timers to them, and is the event sink of every
// object it creates, turning each event into a posted WM_GUIOBJ_EVENT.
//
// A window that draws GUI objects derives from its manager and relays to it; the
// CkaGuiWindow template does the relaying for a Qt widget:
//
//   class CdLogout : public CkaGuiWindow<QDialog>, public CGuiMgr_Logout {
//    public:
//     CdLogout() : CkaGuiWindow<QDialog>(this) {}            // `this` as the manager
//    protected:
//     void OnGuiObjEvent(int32_t id, int32_t code, LPARAM) override {
//       if (id == 103) reject();                             // the close button
//     }
//   };
//   // resizeEvent of CkaGuiWindow calls CreateObjects(area) once; paint, mouse and
//   // timers (ids 0xFF000000 and above) go to the manager.
//
// Every call runs on the window's GUI thread.
#pragma once
#include <QFont>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiObjKinds.h"
#include "platform/gui/e2e_probe.h"
#include "platform/win/window.h"

// The manager interface, in slot order.
struct __ikaGuiMgr {
  virtual ~__ikaGuiMgr() = default;
  virtual int32_t CreateObjects(const RECT& area) = 0;  // 0
  virtual int32_t ResetObjects() = 0;                   // 1
  virtual int32_t Paint(QPainter* painter) = 0;         // 2
  virtual int32_t OnResize(const RECT& area) = 0;       // 3
  virtual int32_t OnTimer(UINT_PTR id) = 0;             // 4
  virtual int32_t OnMouseMove(POINT pt) = 0;            // 5
  virtual int32_t OnLButtonUp(POINT pt) = 0;            // 6
  virtual int32_t OnRButtonUp(POINT pt) = 0;            // 7
  virtual int32_t OnLButtonDown(POINT pt) = 0;          // 8
  virtual int32_t OnRButtonDown(POINT pt) = 0;          // 9
};

// A concrete manager whose objects are its members resets them in its own destructor
// (ResetObjects), while they still exist.
class CkaGuiMgrBase : public __ikaGuiMgr, public __ikaGuiEvent {
 public:
  CkaGuiMgrBase() = default;
  ~CkaGuiMgrBase() override;
  CkaGuiMgrBase(const CkaGuiMgrBase&) = delete;
  CkaGuiMgrBase& operator=(const CkaGuiMgrBase&) = delete;

  int32_t ResetObjects() override;
  int32_t Paint(QPainter* painter) override;
  int32_t OnResize(const RECT& area) override;
  int32_t OnTimer(UINT_PTR id) override;
  int32_t OnMouseMove(POINT pt) override;
  int32_t OnLButtonUp(POINT pt) override;
  int32_t OnRButtonUp(POINT pt) override;
  int32_t OnLButtonDown(POINT pt) override;
  int32_t OnRButtonDown(POINT pt) override;
  // Posts WM_GUIOBJ_EVENT (id in the low word, code in the high word) to the window.
  int32_t OnGuiEvent(int32_t objectId, int32_t code, int32_t p1, int32_t p2) override;

  // ResetState(false) of the object embedded first (the close button).
  void ResetPrimaryObject();
  // lParam split into a signed x (low word) and y (high word), then slot 5, 6 or 7.
  void RelayMouseMove(LPARAM lparam);
  void RelayLButtonUp(LPARAM lparam);
  void RelayRButtonUp(LPARAM lparam);

  // The window handle the events are posted to (set by CreateObjects, or earlier by
  // the window).
  HWND Window() const { return hwnd_; }
  void SetWindow(HWND hwnd) { hwnd_ = hwnd; }
  const RECT& Area() const { return area_; }
  const std::vector<__ikaGuiObj*>& Objects() const { return objects_; }
  void AddObject(__ikaGuiObj* object) { objects_.push_back(object); }
  // An object of the list by its id, or null.
  CkaGuiObjBase* FindObject(int32_t id) const;

 protected:
  GuiObjInit InitFor(int32_t id, const RECT& rect, int32_t kind, uint32_t flags) {
    return GuiObjInit{this, id, rect, kind, flags};
  }
  // The close button every titled window has: id 103 at the 28 x 28 square.
  void MakeCloseButton(CkaGuiBtn& button, const RECT& square);
  // One mouse operation on every object of the list, in list order; 1.
  int32_t Relay(int32_t (__ikaGuiObj::*handler)(POINT), POINT pt);
  // The title of the titled managers: string id, "Arial" 24, white, at (20, 8).
  void SetTitle(uint32_t stringId);
  void PaintTitle(QPainter* painter);

  HWND hwnd_ = nullptr;
  RECT area_{};
  int32_t created_ = 0;
  std::vector<__ikaGuiObj*> objects_;
  __ikaGuiObj* primary_ = nullptr;
  QFont titleFont_;
  POINT titlePos_{20, 8};
  std::u16string title_;
  COLORREF titleColour_ = 0xFFFFFF;
};

// Managers with a close button only.
class CGuiMgr_Logout : public CkaGuiMgrBase {
 public:
  ~CGuiMgr_Logout() override { ResetObjects(); }
  int32_t CreateObjects(const RECT& area) override;
  CkaGuiBtn closeButton;
};

class CGuiMgr_Login : public CkaGuiMgrBase {
 public:
  ~CGuiMgr_Login() override { ResetObjects(); }
  int32_t CreateObjects(const RECT& area) override;
  void ResetButtons();
  CkaGuiBtn closeButton;
  CkaGuiBtn loginButton;  // 101
};

// A titled window whose close button sits at (r-42, 6, r-14, 34).
class CkaGuiMgrTitled : public CkaGuiMgrBase {
 public:
  explicit CkaGuiMgrTitled(uint32_t titleId) : titleId_(titleId) {}
  ~CkaGuiMgrTitled() override { ResetObjects(); }
  int32_t CreateObjects(const RECT& area) override;
  int32_t Paint(QPainter* painter) override;
  CkaGuiBtn closeButton;

 private:
  uint32_t titleId_;
};

class CGuiMgr_EmapConfig : public CkaGuiMgrTitled {
 public:
  CGuiMgr_EmapConfig() : CkaGuiMgrTitled(102) {}
  // 131: the panel's selection is cleared (the editor gives the focus back), else id - 131.
  int32_t OnControlId(int32_t id);
};

class CGuiMgr_MultiScreen : public CkaGuiMgrTitled {
 public:
  CGuiMgr_MultiScreen() : CkaGuiMgrTitled(11003) {}
};

// An entry of the configuration window's side menu.
struct SideMenuEntry {
  int32_t id = 0;       // its GUI-object id
  uint32_t text = 0;
  uint32_t icon = 0;
  bool administratorOnly = false;
};

// The configuration window: title 11001 and its side menu.
class CGuiMgr_Config : public CkaGuiMgrTitled {
 public:
  // accountType: the logged-in user's account type (entries for the administrator are for
  // type 1; without it every entry is shown).
  explicit CGuiMgr_Config(std::vector<SideMenuEntry> entries, std::function<int32_t()> accountType = {})
      : CkaGuiMgrTitled(11001), entries_(std::move(entries)), accountType_(std::move(accountType)) {}
  ~CGuiMgr_Config() override { ResetObjects(); }
  int32_t CreateObjects(const RECT& area) override;
  int32_t SelectMenuItem(int32_t id);
  CkaGuiSideMenu menu;

 private:
  std::vector<SideMenuEntry> entries_;
  std::function<int32_t()> accountType_;
};

// What the camera-details window passes to ApplyCameraCaps.
struct CameraCapsRecord {
  int32_t supportsEvents = 0;
  int32_t motion = 0;
  int32_t audioDetection = 0;
  int32_t tampering = 0;
  int32_t audio1 = 0;
  int32_t audio2 = 0;
  int32_t display = 0;
};

class CGuiMgr_CameraDetails : public CkaGuiMgrTitled {
 public:
  CGuiMgr_CameraDetails() : CkaGuiMgrTitled(11010) {}
  ~CGuiMgr_CameraDetails() override { ResetObjects(); }
  int32_t CreateObjects(const RECT& area) override;
  int32_t SelectMenuItem(int32_t id);
  void EnableSideMenu(bool enable) { menu.EnableInput(enable); }
  void ApplyCameraCaps(const CameraCapsRecord& caps);
  CkaGuiSideMenu2 menu;
};

// The e-map window's panel; the map canvas paints and takes the mouse first
// through the hooks its window fills.
class CGuiMgr_Emap : public CkaGuiMgrBase {
 public:
  ~CGuiMgr_Emap() override { ResetObjects(); }
  int32_t CreateObjects(const RECT& area) override;
  int32_t Paint(QPainter* painter) override;
  int32_t OnTimer(UINT_PTR id) override;
  int32_t OnMouseMove(POINT pt) override;
  int32_t OnLButtonUp(POINT pt) override;
  int32_t OnLButtonDown(POINT pt) override;
  // The event's p1 travels as lParam.
  int32_t OnGuiEvent(int32_t objectId, int32_t code, int32_t p1, int32_t p2) override;
  void ClearSelection() { panel.ClearSelection(false, -1); }

  CkaGuiPanel panel;
  // The canvas hooks: painting after the logo, and the mouse before the objects.
  std::function<void(QPainter*)> paintCanvas;
  std::function<void(int32_t message, POINT pt)> canvasMouse;
  const GuiBitmap* logo = nullptr;
};

// The main window's manager: it creates once (CreateMainObjects, filled by the main
// window), later calls only re-lay (OnResize); its timers: 601 the logo, 701 the
// layout panel, the flash buttons of its panels.
class CGuiMgr_Main : public CkaGuiMgrBase {
 public:
  static constexpr uint32_t kTimerLogo = 601;
  static constexpr uint32_t kTimerPanelWatch = 701;
  ~CGuiMgr_Main() override { ResetObjects(); }

  int32_t CreateObjects(const RECT& area) override;
  int32_t OnTimer(UINT_PTR id) override;
  // Clears the tool panel's selection for the tool buttons 301..305.
  void ResetToolButton(int32_t id);
  void SelectLayout(int32_t k);
  void CheckLayoutButton(int32_t id);

  CGuiLogo logo;
  CkaGuiPanel layoutPanel;
  CkaGuiPanel toolPanel;
  CkaGuiPanel fullScreenPanel;

 protected:
  // Fills the four objects and the object list; the main window overrides it.
  virtual void CreateMainObjects(const RECT& area);
};

// The objects of a manager as the test probe sees them (platform/gui/e2e_probe.h): each
// object and each entry of a panel or side menu as "obj<id>", its caption as its accessible
// name, visible unless it or its container is hidden, enabled when it takes input.
// A window may list more of what it draws (`more`); a widget without a manager passes none.
class CGuiObjProbeParts : public QObject {
  Q_OBJECT
 public:
  CGuiObjProbeParts(const CkaGuiMgrBase* mgr, QObject* window);
  Q_INVOKABLE QVariantList parts() const;
  // One part as the probe reads it; rect in the window's coordinates.
  static QVariantMap Part(const QString& name, const QRect& rect, bool visible, bool enabled = true);

  std::function<QVariantList()> more;

 private:
  const CkaGuiMgrBase* mgr_;
};

// Relays a Qt widget's paint, mouse, resize, timer and posted-event traffic to its
// GUI-object manager. The window handle is created with the widget.
template <class QtBase = QWidget>
class CkaGuiWindow : public QtBase {
 public:
  // The manager may be a later base of the window: it is only remembered here, and
  // given the window handle when the window is first sized.
  explicit CkaGuiWindow(CkaGuiMgrBase* mgr, QWidget* parent = nullptr) : QtBase(parent), mgr_(mgr) {
    this->setMouseTracking(true);
    hwnd_ = win::CreateObjectWindow(this, [this](MSG& m) -> LRESULT { return OnWindowMessage(m); });
    if (gui::ProbeRequested()) probeParts_ = new CGuiObjProbeParts(mgr, this);
  }
  ~CkaGuiWindow() override {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  HWND Handle() const { return hwnd_; }
  // What the window draws beside its objects, for the test probe; kept only while it runs.
  void SetProbeParts(std::function<QVariantList()> list) {
    if (probeParts_) probeParts_->more = std::move(list);
  }

 protected:
  // A posted object event, handled on this window's loop.
  virtual void OnGuiObjEvent(int32_t id, int32_t code, LPARAM lparam) {
    (void)id;
    (void)code;
    (void)lparam;
  }
  // Other messages to the window handle.
  virtual LRESULT OnOtherMessage(MSG&) { return 0; }

  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    mgr_->Paint(&p);
  }
  void resizeEvent(QResizeEvent* e) override {
    QtBase::resizeEvent(e);
    const RECT area{0, 0, e->size().width(), e->size().height()};
    mgr_->SetWindow(hwnd_);
    if (!created_) {
      created_ = true;
      mgr_->CreateObjects(area);
    } else {
      mgr_->OnResize(area);
    }
  }
  void mouseMoveEvent(QMouseEvent* e) override { mgr_->OnMouseMove(PointOf(e)); }
  void mousePressEvent(QMouseEvent* e) override {
    // The objects act on a press and a release where they saw the pointer arrive; a window
    // closed over this one (or a touch screen's tap) brings the pointer back without a move,
    // and a closed window's tool button was reset under it. Only the objects hear it again:
    // what else the window does on a move (the e-map's canvas) is not a press's business.
    mgr_->CkaGuiMgrBase::OnMouseMove(PointOf(e));
    if (e->button() == Qt::LeftButton) mgr_->OnLButtonDown(PointOf(e));
    if (e->button() == Qt::RightButton) mgr_->OnRButtonDown(PointOf(e));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    mgr_->CkaGuiMgrBase::OnMouseMove(PointOf(e));
    if (e->button() == Qt::LeftButton) mgr_->OnLButtonUp(PointOf(e));
    if (e->button() == Qt::RightButton) mgr_->OnRButtonUp(PointOf(e));
  }
  void leaveEvent(QEvent* e) override {
    QtBase::leaveEvent(e);
    mgr_->OnMouseMove(POINT{-30000, -30000});
  }

 private:
  static POINT PointOf(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    return POINT{p.x(), p.y()};
  }
  LRESULT OnWindowMessage(MSG& m) {
    if (m.message == WM_TIMER) {
      if (m.wParam >= kTimerGuiObjBase) return mgr_->OnTimer(m.wParam);
      return OnOtherMessage(m);
    }
    if (m.message == WM_GUIOBJ_EVENT) {
      OnGuiObjEvent(static_cast<int32_t>(m.wParam & 0xFFFF), static_cast<int32_t>((m.wParam >> 16) & 0xFFFF),
                    m.lParam);
      return 0;
    }
    return OnOtherMessage(m);
  }

  CkaGuiMgrBase* mgr_;
  HWND hwnd_ = nullptr;
  bool created_ = false;
  CGuiObjProbeParts* probeParts_ = nullptr;
};
