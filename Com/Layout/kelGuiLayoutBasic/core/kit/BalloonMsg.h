// Balloon messages: a tip pinned to a window or a point, with a title, an icon and a
// text, that goes at the next key or click, when its window loses the focus, or after
// its time-out. There is one balloon at a time in the process; showing a new one
// hides the previous. GUI thread only.
//
//   XBalloonMsgShow(BalloonText::Id(40100), BalloonText::Text(u"Front door"), anchor, dialog,
//                   kBalloonInfo, true, 10, nullptr, true);
//   XBalloonMsgHide();
//
// Keys: Tab, Enter, Esc, the arrows and F1-F24 close it and are used up; Shift, Ctrl and
// Alt leave it; any other key closes it and still reaches the focused window. A mouse
// button or the wheel anywhere closes it after the click has been delivered.
// Balloons are drawn as balloons unless the per-user setting
// "Software\Microsoft\Windows\CurrentVersion\Explorer\Advanced" "EnableBalloonTips" is 0:
// then as a plain tip at the anchor window's bottom-left corner.
#pragma once
#include <cstdint>
#include <string>

#include "platform/com/wintypes.h"

class QWidget;

inline constexpr int32_t kBalloonNoIcon = 0;
inline constexpr int32_t kBalloonInfo = 1;
inline constexpr int32_t kBalloonWarning = 2;
inline constexpr int32_t kBalloonError = 3;

// A text given as it is, or by its string id in the layout component's table.
struct BalloonText {
  static BalloonText Text(std::u16string t) { return BalloonText{std::move(t), 0, false}; }
  static BalloonText Id(uint32_t id) { return BalloonText{{}, id, true}; }
  // The title only: the module's name.
  static BalloonText ModuleName() { return BalloonText{u"kelGuiLayoutBasic", 0, false}; }
  static BalloonText None() { return BalloonText{}; }
  std::u16string text;
  uint32_t id = 0;
  bool byId = false;
  std::u16string Resolve(size_t maxChars) const;
};

// The balloon's window handle; 0 when a window is missing or the text is empty.
// anchorRect (client coordinates of the anchor) places the tip at its top-left corner;
// without it the tip points at the anchor's centre (balloon) or bottom-left corner.
HWND XBalloonMsgShow(const BalloonText& title, const BalloonText& text, QWidget* anchor, QWidget* parent,
                     int32_t icon, bool balloon, int32_t timeoutSeconds, const RECT* anchorRect,
                     bool watchParent);
void XBalloonMsgHide();
// The balloon shown now (null when none), for the window code and tests.
QWidget* XBalloonMsgWindow();
// Whether the shown balloon is drawn as a balloon (false: a plain tip).
bool XBalloonMsgIsBalloon();

// The e-map window's helper: a balloon about one object (a key of two numbers), shown
// once per object.
class CBalloonTip {
 public:
  void Clear() { *this = CBalloonTip(); }
  void Init(QWidget* owner, int32_t timeoutSeconds, int32_t icon, bool balloon);
  // Nothing when the key is the one shown already.
  void Show(int32_t a, int32_t b, const std::u16string& title, const std::u16string& text, POINT at);
  void Hide();
  bool HasKey() const { return keyA_ != 0 || keyB_ != 0; }

 private:
  int32_t keyA_ = 0, keyB_ = 0;
  QWidget* owner_ = nullptr;
  int32_t timeout_ = 0;
  int32_t icon_ = 0;
  bool balloon_ = false;
};
