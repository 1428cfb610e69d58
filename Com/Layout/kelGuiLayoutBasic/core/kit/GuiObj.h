// Windowless GUI objects: the chrome of the layout component's windows (title bars,
// tool buttons, side menus, layout buttons, the clock, the gauges) is drawn by
// plain objects that own a rectangle, pictures, texts and a small state word,
// paint themselves with their window's painter and receive the mouse input and
// timer ticks their window relays. An object has no window of its own.
//
// What a user does to an object becomes an event to its sinks; the sink of every
// object is its window's GUI-object manager (GuiMgr.h), which posts
// WM_GUIOBJ_EVENT to the window, so the window handles the event after the mouse
// handler that raised it has returned.
//
//   CkaGuiBtn close;                       // a member of the window's manager
//   close.Init({this, 103, {r - 42, 4, r - 14, 32}, kGuiKindButton, kGuiFlagContent | kGuiFlagInput});
//   close.LoadStateImages(u"PNG", 326, 327, 327);
//   AddObject(&close);                    // the manager relays paint, mouse and timers
//
// Objects live on the GUI thread of their window; nothing here is locked.
#pragma once
#include <QFont>
#include <QImage>
#include <QPen>
#include <QBrush>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/GdiPlusBitmap.h"
#include "platform/com/wintypes.h"
#include "platform/win/msgqueue.h"

class QPainter;
class CkaGuiMgrBase;

// Posted to the window that owns an object: wParam = object id (low 16 bits) and
// event code (high 16 bits); lParam 0 (the e-map manager passes the event's p1).
inline constexpr UINT WM_GUIOBJ_EVENT = 11022;
// Timers of objects are window timers with this bit pattern over a 24-bit number.
inline constexpr UINT_PTR kTimerGuiObjBase = 0xFF000000u;

// Event codes.
inline constexpr int32_t kGuiEventOn = 2;
inline constexpr int32_t kGuiEventOff = 3;

// Kinds.
inline constexpr int32_t kGuiKindText = 1;
inline constexpr int32_t kGuiKindImage = 2;
inline constexpr int32_t kGuiKindButton = 0x20001;
inline constexpr int32_t kGuiKindMenuItem = 0x20004;
inline constexpr int32_t kGuiKindFlashButton = 0x20006;
inline constexpr int32_t kGuiKindContainer = 0x10003;

// Creation flags.
inline constexpr uint32_t kGuiFlagContent = 0x1;
inline constexpr uint32_t kGuiFlagInput = 0x2;
inline constexpr uint32_t kGuiFlagFrame = 0x10;
inline constexpr uint32_t kGuiFlagHollow = 0x20;
inline constexpr uint32_t kGuiFlagNoMargin = 0x80;
inline constexpr uint32_t kGuiFlagRow = 0x100;
inline constexpr uint32_t kGuiFlagNoText = 0x200;
inline constexpr uint32_t kGuiFlagRoundHover = 0x1000;
inline constexpr uint32_t kGuiFlagLineHover = 0x2000;
inline constexpr uint32_t kGuiFlagHoverImage = 0x4000;
inline constexpr uint32_t kGuiFlagRadio = 0x10000;
inline constexpr uint32_t kGuiFlagImageCentre = 0x200000;
inline constexpr uint32_t kGuiFlagImageRight = 0x400000;
inline constexpr uint32_t kGuiFlagTextLeft = 0x1000000;
inline constexpr uint32_t kGuiFlagTextRight = 0x4000000;

// State bits.
inline constexpr uint16_t kGuiStateHovered = 0x1;
inline constexpr uint16_t kGuiStateChecked = 0x2;
inline constexpr uint16_t kGuiStateContentHidden = 0x4;
inline constexpr uint16_t kGuiStateMarked = 0x8;

// Text-drawing flags (the form the objects keep): 0x20 single line, 0x4 vertically
// centred, 0x1 centred, 0x2 right, 0x10 word break.
inline constexpr uint32_t kTextCenter = 0x1;
inline constexpr uint32_t kTextRight = 0x2;
inline constexpr uint32_t kTextVCenter = 0x4;
inline constexpr uint32_t kTextWordBreak = 0x10;
inline constexpr uint32_t kTextSingleLine = 0x20;
// The Qt alignment and text flags of a drawing-flag word.
int QtTextFlags(uint32_t format);

// Pictures of the objects.
using GuiBitmap = CGdiPlusBitmap;
// A picture by resource type and id ("PNG" or null and a picture id: a missing id gives
// the labelled placeholder), or, when the type is a file name, that file (null when it
// cannot be read).
std::unique_ptr<GuiBitmap> LoadObjectImage(const char16_t* typeOrFile, uint32_t id);

inline RECT MakeRect(LONG l, LONG t, LONG r, LONG b) { return RECT{l, t, r, b}; }
inline bool PtInRect(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }
inline RECT Inflate(const RECT& r, LONG d) { return RECT{r.left - d, r.top - d, r.right + d, r.bottom + d}; }
inline RECT OffsetRect(const RECT& r, LONG dx, LONG dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }
inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline LONG Width(const RECT& r) { return r.right - r.left; }
inline LONG Height(const RECT& r) { return r.bottom - r.top; }

// The event sink of objects.
struct __ikaGuiEvent {
  virtual ~__ikaGuiEvent() = default;
  virtual int32_t OnGuiEvent(int32_t objectId, int32_t code, int32_t p1, int32_t p2) = 0;
};

// The interface of every GUI object, in slot order.
struct __ikaGuiObj {
  virtual ~__ikaGuiObj() = default;
  virtual int32_t FireEvent(int32_t code, int32_t p1, int32_t p2) = 0;                   // 0
  virtual int32_t FireEventAs(int32_t id, int32_t code, int32_t p1, int32_t p2) = 0;     // 1
  virtual int32_t Reset() = 0;                                                           // 2
  virtual int32_t EnableInput(bool enable) = 0;                                          // 3
  virtual int32_t Show(bool show) = 0;                                                   // 4
  virtual int32_t MoveTo(LONG x, LONG y) = 0;                                            // 5
  virtual int32_t SetRect(const RECT& rect) = 0;                                         // 6
  virtual int32_t OnMouseMove(POINT pt) = 0;                                             // 7
  virtual int32_t OnMouseLeave() = 0;                                                    // 8
  virtual int32_t OnLButtonUp(POINT pt) = 0;                                             // 9
  virtual int32_t OnLButtonDown(POINT pt) { return HitTest(pt); }                        // 10
  virtual int32_t OnRButtonUp(POINT pt) = 0;                                             // 11
  virtual int32_t OnRButtonDown(POINT) { return 0; }                                     // 12
  virtual int32_t HitTest(POINT pt) = 0;                                                 // 13
  virtual int32_t OnAnimate() = 0;                                                       // 14
  virtual int32_t Paint(QPainter* painter) = 0;                                          // 15
  virtual int32_t Invalidate(const RECT* rect, bool erase) = 0;                          // 16
  virtual GuiBitmap* LoadImage(const char16_t* typeOrFile, uint32_t id) = 0;             // 17
  virtual int32_t SetText(const char16_t* caption, const char16_t* tooltip) = 0;         // 18
  virtual const char16_t* GetText(int32_t index) = 0;                                    // 19
  virtual RECT GetRect() = 0;                                                            // 20
  virtual LONG Offset(LONG dx, LONG dy) = 0;                                             // 21
  virtual int32_t ResetState(bool keepChecked) = 0;                                      // 22
  virtual int32_t SetChecked(bool checked) = 0;                                          // 23
  virtual int32_t ShowContent(bool show) = 0;                                            // 24
  virtual int32_t SetMarked(bool marked) = 0;                                            // 25
  virtual int32_t IsChecked() = 0;                                                       // 26
  virtual int32_t GetItemCount() = 0;                                                    // 27
  virtual int32_t SetValueText(const char16_t* text, uint32_t format, COLORREF colour) = 0;  // 28
  virtual int32_t SetValueA(int32_t value) = 0;                                          // 29
  virtual int32_t SetValueB(COLORREF colour) = 0;                                        // 30
  virtual void Reserved31(intptr_t, intptr_t) {}                                         // 31
  virtual int32_t OnTimer() = 0;                                                         // 32
  virtual int32_t StartTimer(uint32_t id, UINT ms) = 0;                                  // 33
  virtual int32_t FindSink(__ikaGuiEvent* sink) = 0;                                     // 34
  virtual int32_t RemoveSink(__ikaGuiEvent* sink) = 0;                                   // 35
  virtual int32_t AddSink(__ikaGuiEvent* sink) = 0;                                      // 36
  virtual int32_t SetPen(COLORREF colour, int32_t width, Qt::PenStyle style) = 0;        // 37
  virtual int32_t SetBrush(COLORREF colour) = 0;                                         // 38
  virtual QFont MakeFont(int32_t height, int32_t weight, const char16_t* face) = 0;      // 39
  virtual int32_t FitImage(const RECT& rect, LONG width, LONG height) = 0;               // 40
};

// The creation record.
struct GuiObjInit {
  CkaGuiMgrBase* owner = nullptr;  // the window's manager
  int32_t id = 0;
  RECT rect{};
  int32_t kind = 0;
  uint32_t flags = 0;
};

// The common base of every object, with the default body of every operation. The
// owner is the manager of the window that owns the object (the window derives
// from it): its window handle takes invalidations and timers, and it is the
// object's first sink.
class CkaGuiObjBase : public __ikaGuiObj {
 public:
  CkaGuiObjBase();
  ~CkaGuiObjBase() override;
  CkaGuiObjBase(const CkaGuiObjBase&) = delete;
  CkaGuiObjBase& operator=(const CkaGuiObjBase&) = delete;

  int32_t FireEvent(int32_t code, int32_t p1, int32_t p2) override;
  int32_t FireEventAs(int32_t id, int32_t code, int32_t p1, int32_t p2) override;
  int32_t Reset() override;
  int32_t EnableInput(bool enable) override;
  int32_t Show(bool show) override;
  int32_t MoveTo(LONG x, LONG y) override;
  int32_t SetRect(const RECT& rect) override;
  int32_t OnMouseMove(POINT pt) override;
  int32_t OnMouseLeave() override;
  int32_t OnLButtonUp(POINT pt) override;
  int32_t OnRButtonUp(POINT pt) override;
  int32_t HitTest(POINT pt) override;
  int32_t OnAnimate() override;
  int32_t Paint(QPainter* painter) override;
  int32_t Invalidate(const RECT* rect, bool erase) override;
  GuiBitmap* LoadImage(const char16_t* typeOrFile, uint32_t id) override;
  int32_t SetText(const char16_t* caption, const char16_t* tooltip) override;
  const char16_t* GetText(int32_t index) override;
  RECT GetRect() override;
  LONG Offset(LONG dx, LONG dy) override;
  int32_t ResetState(bool keepChecked) override;
  int32_t SetChecked(bool checked) override;
  int32_t ShowContent(bool show) override;
  int32_t SetMarked(bool marked) override;
  int32_t IsChecked() override;
  int32_t GetItemCount() override;
  int32_t SetValueText(const char16_t* text, uint32_t format, COLORREF colour) override;
  int32_t SetValueA(int32_t value) override;
  int32_t SetValueB(COLORREF colour) override;
  int32_t OnTimer() override;
  int32_t StartTimer(uint32_t id, UINT ms) override;
  int32_t FindSink(__ikaGuiEvent* sink) override;
  int32_t RemoveSink(__ikaGuiEvent* sink) override;
  int32_t AddSink(__ikaGuiEvent* sink) override;
  int32_t SetPen(COLORREF colour, int32_t width, Qt::PenStyle style) override;
  int32_t SetBrush(COLORREF colour) override;
  QFont MakeFont(int32_t height, int32_t weight, const char16_t* face) override;
  int32_t FitImage(const RECT& rect, LONG width, LONG height) override;

  // Fills the object from a creation record and makes the owner its first sink.
  void Init(const GuiObjInit& init);
  // The body of Reset; constructors clear with forConstruction = true.
  void Clear(bool forConstruction);

  // Read access for windows, managers and tests.
  int32_t Id() const { return id_; }
  int32_t Kind() const { return kind_; }
  uint32_t Flags() const { return flags_; }
  uint16_t State() const { return state_; }
  bool Hidden() const { return hidden_ != 0; }
  bool Hovering() const { return hovering_ != 0; }
  const RECT& FrameRect() const { return frame_; }
  const RECT& ImageRect() const { return image_; }
  const RECT& SavedImageRect() const { return savedImage_; }
  const RECT& TextRect() const { return textRect_; }
  const std::u16string& Label() const { return label_; }
  uint32_t TextFormat() const { return textFormat_; }
  COLORREF TextColour() const { return textColour_; }
  CkaGuiMgrBase* Owner() const { return owner_; }
  const std::vector<__ikaGuiEvent*>& Sinks() const { return sinks_; }
  GuiBitmap* MainImage() const { return mainImage_.get(); }
  void SetContentEnabled(bool enabled) { contentEnabled_ = enabled ? 1 : 0; }
  void SetGroupEntry(bool group) { groupEntry_ = group ? 1 : 0; }
  bool IsGroupEntry() const { return groupEntry_ != 0; }
  void SetAnimationLength(int32_t ticks) { animationLength_ = ticks; }
  // The owner's window handle (null when the object has no owner).
  HWND OwnerWindow() const;

 protected:
  bool InputEnabled() const { return (flags_ & kGuiFlagInput) != 0; }
  bool ContentVisible() const { return contentEnabled_ && !hidden_ && !(state_ & kGuiStateContentHidden); }
  void SetState(uint16_t bit, bool on) { state_ = static_cast<uint16_t>(on ? (state_ | bit) : (state_ & ~bit)); }
  // Draws a text into a rectangle with a drawing-flag word.
  static void DrawTextIn(QPainter* p, const std::u16string& text, const RECT& r, uint32_t format);

  int32_t id_ = 0;
  RECT frame_{};
  RECT image_{};
  RECT savedImage_{};
  int32_t contentEnabled_ = 0;
  int32_t hidden_ = 0;
  int32_t hovering_ = 0;
  std::unique_ptr<QImage> memoryDc_;
  int32_t kind_ = 0;
  uint32_t flags_ = 0;
  std::vector<std::unique_ptr<GuiBitmap>> images_;
  std::vector<__ikaGuiEvent*> sinks_;
  uint16_t state_ = 0;
  std::unique_ptr<GuiBitmap> mainImage_;
  RECT textRect_{};
  std::u16string texts_[2];
  std::u16string label_;
  uint32_t textFormat_ = kTextSingleLine | kTextVCenter;
  COLORREF textColour_ = 0xFFFFFF;
  int32_t auxValue_ = 0;
  std::optional<QBrush> brush_;
  std::optional<QPen> pen_;
  int32_t animationLength_ = 5;
  int32_t animationCountdown_ = 0;
  int32_t groupEntry_ = 0;
  CkaGuiMgrBase* owner_ = nullptr;
};

// T names the window class that owns the object; every instance shares the bodies.
template <class T>
class CkaGuiObj : public CkaGuiObjBase {
 public:
  CkaGuiObj() = default;
};
