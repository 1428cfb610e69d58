// The kinds of GUI objects the managers create: buttons in three behaviours, the
// two side menus, panels that group buttons and show a hover label, a picture, the
// clock with its date, and the logo block with the processor-load and free-space
// gauges. Each overrides some operations of CkaGuiObjBase (GuiObj.h).
//
//   kGuiKindButton       click toggles checked; kGuiEventOn / kGuiEventOff
//   kGuiKindMenuItem     radio-like side-menu item; kGuiEventOn when chosen
//   kGuiKindFlashButton  momentary: kGuiEventOn on each click, a 5-tick grow animation
#pragma once
#include <QFont>
#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiObj.h"
#include "platform/net/sysload.h"

class CkaGuiBtn : public CkaGuiObjBase {
 public:
  // Image flags.
  static constexpr uint32_t kImageNormal = 0x1;
  static constexpr uint32_t kImageHover = 0x2;
  static constexpr uint32_t kImagePressed = 0x4;
  static constexpr uint32_t kIcon = 0x10;
  static constexpr uint32_t kIconChecked = 0x20;

  int32_t Reset() override;
  int32_t EnableInput(bool enable) override;
  int32_t MoveTo(LONG x, LONG y) override;
  int32_t SetRect(const RECT&) override { return 0; }
  int32_t OnMouseMove(POINT pt) override;
  int32_t OnLButtonUp(POINT pt) override;
  int32_t OnAnimate() override;
  int32_t Paint(QPainter* painter) override;
  int32_t ShowContent(bool show) override;
  int32_t SetMarked(bool marked) override;
  // Slot 41: the picture to draw for the state (null for a flash button).
  virtual GuiBitmap* CurrentFrame();

  // State pictures (normal, hover, pressed; 0 = none) by resource type and id.
  void LoadStateImages(const char16_t* type, uint32_t normal, uint32_t hover, uint32_t pressed);
  // A side-menu item's pictures and icons; the caption then starts 40 px in.
  void LoadItemImages(const char16_t* type, uint32_t normal, uint32_t pressed, uint32_t icon, uint32_t iconChecked);
  void SetSelectionBrush(COLORREF colour) { selection_ = colour; }
  void SetHovered(bool hovered);
  uint32_t ImageFlags() const { return imageFlags_; }
  int32_t AnimationCountdown() const { return animationCountdown_; }

 protected:
  void PaintItem(QPainter* p);
  GuiBitmap* StateImage(uint32_t flag) const;

  uint32_t imageFlags_ = 0;
  std::vector<std::unique_ptr<GuiBitmap>> icons_;
  std::vector<uint32_t> imageSlots_;  // the flag of each entry of the image list
  RECT innerText_{};
  COLORREF selection_ = 0xFE9929;
};

// The configuration window's menu (CkaGuiSideMenu) and the camera-details window's
// menu (CkaGuiSideMenu2: hidden entries, group entries and sub-entries, a selection
// that a click on a heading keeps).
class CkaGuiSideMenu : public CkaGuiObjBase {
 public:
  explicit CkaGuiSideMenu(bool second = false) : second_(second) {}
  void Init(CkaGuiMgrBase* owner, int32_t id, const RECT& rect, int32_t kind, uint32_t flags, const char16_t* caption);
  // An item of kind 0x20004 at its rectangle; the expanded rectangle follows it.
  CkaGuiBtn* AddItem(int32_t id, const RECT& rect, uint32_t flags, const char16_t* caption);
  // -1 toggles; the current rectangle follows.
  void SetExpanded(int32_t value);
  int32_t IndexOfItem(int32_t id) const;
  // Unchecks every item (invalidating those that change); their number.
  int32_t UncheckAll();
  int32_t ClearHover();
  CkaGuiBtn* ItemAt(size_t i) const { return i < items_.size() ? items_[i].get() : nullptr; }
  size_t ItemCount() const { return items_.size(); }
  bool Expanded() const { return expanded_ != 0; }
  int32_t Selected() const { return selected_; }
  void SetSelected(int32_t position) { selected_ = position; }
  const RECT& ExpandedRect() const { return expandedRect_; }
  const RECT& HeaderRect() const { return header_; }
  void SetHeader(const RECT& header, const RECT& caption) {
    header_ = header;
    headerCaption_ = caption;
  }

  int32_t Reset() override;
  int32_t MoveTo(LONG x, LONG y) override;
  int32_t SetRect(const RECT&) override { return 0; }
  int32_t OnMouseMove(POINT pt) override;
  int32_t OnLButtonUp(POINT pt) override;
  int32_t HitTest(POINT pt) override { return PtInRect(current_, pt) ? 1 : 0; }
  int32_t Paint(QPainter* painter) override;
  RECT GetRect() override { return current_; }
  int32_t OnTimer() override;

 protected:
  bool second_;
  int32_t expanded_ = 0;
  std::vector<std::unique_ptr<CkaGuiBtn>> items_;
  RECT header_{};
  RECT headerCaption_{};
  QFont font_;
  RECT expandedRect_{};
  RECT current_{};
  int32_t ticks_ = 0;
  int32_t selected_ = -1;
};

class CkaGuiSideMenu2 : public CkaGuiSideMenu {
 public:
  CkaGuiSideMenu2() : CkaGuiSideMenu(true) {}
};

class CkaGuiPanel : public CkaGuiObjBase {
 public:
  // A button of kind 0x20001 or 0x20006, its rectangle relative to the panel's frame.
  CkaGuiBtn* AddButton(int32_t id, int32_t kind, const RECT& rect, uint32_t flags, const char16_t* type,
                       uint32_t normal, uint32_t hover, uint32_t pressed, const char16_t* caption,
                       const char16_t* tooltip);
  int32_t FindChild(int32_t id) const;
  CkaGuiBtn* Child(size_t i) const { return i < children_.size() ? children_[i].get() : nullptr; }
  int32_t AnimateChild(int32_t id);
  // hover 0 or 1 sets the hovered bit; other values leave it.
  void SetChildChecked(int32_t id, bool checked, int32_t hover);
  void ClearSelection(bool keepChecked, int32_t except);
  int32_t ClearHover();
  void SetLabelStrip(const RECT& strip) { strip_ = strip; }
  // Click lock: for `seconds` after a click the panel takes no click and only remembers the
  // last move, which it applies once the lock is over (at the next input, or at the next
  // `OnTimer` when the pointer stays still).
  void SetClickLock(int32_t seconds) { lockSeconds_ = seconds; }
  int32_t SelectedChild() const { return selected_; }
  int32_t HoveredChild() const { return hovered_; }
  const char16_t* HoverLabel() const { return label_; }
  const RECT& LabelBox() const { return labelBox_; }
  // Milliseconds on a clock that only goes forward (tests replace it; empty puts it back).
  static void SetClock(std::function<int64_t()> now);

  int32_t Reset() override;
  int32_t SetRect(const RECT& rect) override;
  int32_t OnMouseMove(POINT pt) override;
  int32_t OnMouseLeave() override;
  int32_t OnLButtonUp(POINT pt) override;
  int32_t Paint(QPainter* painter) override;
  int32_t GetItemCount() override { return static_cast<int32_t>(children_.size()); }
  int32_t OnTimer() override;

 private:
  std::vector<std::unique_ptr<CkaGuiBtn>> children_;
  int32_t selected_ = -1;
  RECT strip_{};
  int32_t hovered_ = -1;
  RECT labelBox_{};
  const char16_t* label_ = nullptr;
  int32_t lockSeconds_ = 0;
  int32_t lockActive_ = 0;
  int64_t lockStart_ = 0;  // ms, the panel clock's
  // Ends an active lock whose time is over, applying the move it held back; true while it holds.
  bool StillLocked();
  POINT saved_{};
  int32_t ticks_ = 0;
};

class CkaGuiImage : public CkaGuiObjBase {
 public:
  // The picture at the top of the area: at x 0, centred or right-aligned by the flags.
  bool Init(CkaGuiMgrBase* owner, const RECT& area, uint32_t flags, const char16_t* type, uint32_t id);
  int32_t SetRect(const RECT&) override { return 0; }
  int32_t OnMouseMove(POINT) override { return InputEnabled() ? 1 : 0; }
  int32_t OnLButtonUp(POINT) override { return InputEnabled() ? 1 : 0; }
  int32_t Paint(QPainter* painter) override;
};

class CkaGuiTime : public CkaGuiObjBase {
 public:
  void Init(CkaGuiMgrBase* owner, uint32_t flags, LONG x, LONG y, LONG width, LONG height, uint32_t imageId,
            const char16_t* type);
  void SetFonts(const QFont* time, const QFont* date) {
    timeFont_ = time;
    dateFont_ = date;
  }
  int32_t Paint(QPainter* painter) override;
  // Reads the local time; a new minute refreshes the texts.
  int32_t OnTimer() override;
  const std::u16string& TimeText() const { return time_; }
  const std::u16string& DateText() const { return date_; }
  // The local time the clock reads (tests replace it).
  static void SetClock(std::function<std::tm()> now);

 private:
  RECT timeRect_{};
  std::u16string time_;
  const QFont* timeFont_ = nullptr;
  RECT dateRect_{};
  std::u16string date_;
  const QFont* dateFont_ = nullptr;
  int32_t lastMinute_ = -1;
};

// The logo block of the main window: its picture, the clock, and the processor load
// and free space of the recording folder's volume, refreshed each second.
class CGuiLogo : public CkaGuiObjBase {
 public:
  CGuiLogo();
  void Init(CkaGuiMgrBase* owner, int32_t id, const RECT& area, uint32_t flags);
  CkaGuiImage* AddImage(const RECT& area, uint32_t flags, uint32_t id, const char16_t* type);
  CkaGuiTime* AddTime(LONG x, LONG y, uint32_t flags, uint32_t id, const char16_t* type);
  void SetDiskPath(const char16_t* path);

  int32_t Reset() override;
  int32_t SetRect(const RECT&) override { return 0; }
  int32_t OnMouseMove(POINT) override { return InputEnabled() ? 1 : 0; }
  int32_t OnLButtonUp(POINT) override { return InputEnabled() ? 1 : 0; }
  int32_t Paint(QPainter* painter) override;
  int32_t OnTimer() override;
  // Reads the gauges once (OnTimer does it when the window exists).
  void Refresh();

  // Where the labels end: 10 px before the live area (which starts 4 px before the lines end).
  LONG LabelsRight() const { return line1To_.x - 14; }

  float LoadValue() const { return lastLoad_; }
  COLORREF LoadColour() const { return loadColour_; }
  const std::u16string& LoadText() const { return loadText_; }
  const std::u16string& DiskText() const { return diskText_; }
  const std::u16string& DiskPath() const { return diskPath_; }
  // Where the processor load comes from: percent since the last reading, or nothing
  // (tests give readings of their own; CpuLoad, the machine's, otherwise).
  void SetLoadSource(std::function<std::optional<double>()> reader) { load_ = std::move(reader); }

 private:
  std::vector<std::unique_ptr<CkaGuiObjBase>> children_;
  QFont font24_, font32_, font14_;
  COLORREF loadColour_ = 0xFCA200;
  COLORREF loadNormal_ = 0xFCA200;
  COLORREF loadHigh_ = 0x0000FF;
  COLORREF diskColour_ = 0xFCA200;
  std::u16string cpuLabel_, percentLabel_, diskLabel_, gbLabel_;
  POINT cpuLabelAt_{}, percentAt_{}, diskLabelAt_{}, gbAt_{};
  RECT loadBox_{};
  std::u16string loadText_;
  RECT diskBox_{};
  std::u16string diskText_;
  float lastLoad_ = 0.0f;
  uint64_t lastFree_ = 0;
  std::u16string diskPath_ = u"/";
  POINT line1From_{}, line1To_{}, line2From_{}, line2To_{};
  QPen linePen_;
  std::function<std::optional<double>()> load_;
};
