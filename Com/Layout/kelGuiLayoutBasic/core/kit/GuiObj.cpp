/*
 * Gives windowless GUI objects their default behaviour: state bits, rectangles, texts, pictures,
 * sinks and repaint requests. Construction clears the object, and Init then gives it an owner, a
 * rectangle and flags; until then it has no window, so repaint and timer requests return 0.
 * Setters mostly just store values, which are read at the next paint, and Invalidate schedules
 * that paint through the owner's window. Events go out through the sink list, where Init places
 * the owner. Derived kinds override the mouse and animation bodies that do little or nothing here.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiObj.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiMgr.h"
#include "platform/gui/color_qt.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiHelpers.h"
#include "platform/gui/fonts.h"
#include "platform/gui/text.h"
#include "platform/gui/theme.h"
#include "platform/win/window.h"

int QtTextFlags(uint32_t format) {
  int flags = 0;
  // Centred wins over right, and further down single line wins over word break, when both bits are
  // set. For example, 0x25 gives AlignHCenter, AlignVCenter and TextSingleLine.
  if (format & kTextCenter)
    flags |= Qt::AlignHCenter;
  else if (format & kTextRight)
    flags |= Qt::AlignRight;
  else
    flags |= Qt::AlignLeft;
  flags |= (format & kTextVCenter) ? Qt::AlignVCenter : Qt::AlignTop;
  if (format & kTextSingleLine)
    flags |= Qt::TextSingleLine;
  else if (format & kTextWordBreak)
    flags |= Qt::TextWordWrap;
  return flags;
}

std::unique_ptr<GuiBitmap> LoadObjectImage(const char16_t* typeOrFile, uint32_t id) {
  const std::u16string type = typeOrFile ? typeOrFile : u"";
  if (type.empty() || type == u"PNG" || type == u"png") return LoadGuiImage("PNG", id);
  auto image = std::make_unique<GuiBitmap>();
  if (!image->LoadFromFile(QString::fromStdU16String(type))) return nullptr;
  return image;
}

CkaGuiObjBase::CkaGuiObjBase() { Clear(true); }

CkaGuiObjBase::~CkaGuiObjBase() { Clear(false); }

void CkaGuiObjBase::Init(const GuiObjInit& init) {
  id_ = init.id;
  kind_ = init.kind;
  flags_ = init.flags;
  owner_ = init.owner;
  // Or-ed onto the format that Clear left: 0x24 becomes 0x25 for centred or 0x26 for right-aligned
  // text, and stays 0x24 with the left flag.
  if (!(flags_ & kGuiFlagTextLeft)) textFormat_ |= (flags_ & kGuiFlagTextRight) ? kTextRight : kTextCenter;
  // The saved rectangle too: a button without pictures snaps back to where it was.
  frame_ = image_ = savedImage_ = textRect_ = init.rect;
  // The 4 pixel margin makes the mouse target larger than the picture: a rectangle from 10 to 30
  // gets a frame from 6 to 34. Menu items go without it, so stacked entries do not overlap.
  if (kind_ != kGuiKindMenuItem && !(flags_ & kGuiFlagNoMargin)) frame_ = Inflate(frame_, 4);
  SetState(kGuiStateHovered, false);
  SetState(kGuiStateChecked, false);
  SetState(kGuiStateMarked, false);
  SetState(kGuiStateContentHidden, !(flags_ & kGuiFlagContent));
  hidden_ = 0;
  brush_ = QBrush(gui::ToQColorArgb(gui::theme::kSketch));
  pen_ = QPen(gui::ToQColorArgb(gui::theme::kSketch), 1, Qt::SolidLine);
  if (owner_) AddSink(owner_);
}

// Calls no virtual method, so the constructor and destructor can share it with Reset. It drops the
// owner and the sinks, so events reach nobody until Init or AddSink is called again.
void CkaGuiObjBase::Clear(bool forConstruction) {
  animationLength_ = 5;
  animationCountdown_ = 0;
  owner_ = nullptr;
  id_ = 0;
  texts_[0].clear();
  texts_[1].clear();
  label_.clear();
  frame_ = RECT{};
  image_ = RECT{};
  SetState(kGuiStateHovered, false);
  SetState(kGuiStateChecked, false);
  hovering_ = 0;
  contentEnabled_ = 0;
  kind_ = 0;
  flags_ = 0;
  textFormat_ = kTextSingleLine | kTextVCenter;
  textColour_ = 0xFFFFFF;
  auxValue_ = 0;
  sinks_.clear();
  (void)forConstruction;  // the holders own what they hold either way
  memoryDc_.reset();
  mainImage_.reset();
  brush_.reset();
  pen_.reset();
  images_.clear();
}

HWND CkaGuiObjBase::OwnerWindow() const { return owner_ ? owner_->Window() : nullptr; }

int32_t CkaGuiObjBase::FireEvent(int32_t code, int32_t p1, int32_t p2) { return FireEventAs(id_, code, p1, p2); }

int32_t CkaGuiObjBase::FireEventAs(int32_t id, int32_t code, int32_t p1, int32_t p2) {
  int32_t result = 0;
  // Walks a copy, so a handler may add or remove sinks without breaking the loop; a sink removed
  // midway is still called in this round. The last sink's answer is returned, or 0 without sinks.
  const std::vector<__ikaGuiEvent*> sinks = sinks_;
  for (__ikaGuiEvent* s : sinks) result = s->OnGuiEvent(id, code, p1, p2);
  return result;
}

int32_t CkaGuiObjBase::Reset() {
  Clear(false);
  return 1;
}

int32_t CkaGuiObjBase::EnableInput(bool enable) {
  flags_ = enable ? (flags_ | kGuiFlagInput) : (flags_ & ~kGuiFlagInput);
  return 1;
}

int32_t CkaGuiObjBase::Show(bool show) {
  hidden_ = show ? 0 : 1;
  return hidden_;
}

int32_t CkaGuiObjBase::MoveTo(LONG, LONG) { return 0; }

int32_t CkaGuiObjBase::SetRect(const RECT& rect) {
  frame_ = Inflate(rect, 4);
  image_ = rect;
  Invalidate(nullptr, false);
  return 1;
}

int32_t CkaGuiObjBase::OnMouseMove(POINT pt) {
  if (PtInRect(frame_, pt)) {
    hovering_ = 1;
    return 1;
  }
  // hovering_ remembers that the last move was inside, so the leave handler runs once per exit and
  // not on every move outside.
  if (hovering_ == 1) OnMouseLeave();
  hovering_ = 0;
  return 0;
}

int32_t CkaGuiObjBase::OnMouseLeave() { return 0; }
int32_t CkaGuiObjBase::OnLButtonUp(POINT) { return 0; }
int32_t CkaGuiObjBase::OnRButtonUp(POINT) { return 0; }
int32_t CkaGuiObjBase::HitTest(POINT pt) { return PtInRect(frame_, pt) ? 1 : 0; }
int32_t CkaGuiObjBase::OnAnimate() { return 0; }

int32_t CkaGuiObjBase::Paint(QPainter* painter) {
  if (hidden_) return 0;
  if ((flags_ & kGuiFlagFrame) && painter) {
    painter->save();
    if (flags_ & kGuiFlagHollow) painter->setBrush(Qt::NoBrush);
    painter->drawRect(frame_.left, frame_.top, Width(frame_) - 1, Height(frame_) - 1);
    painter->restore();
  }
  return 1;
}

int32_t CkaGuiObjBase::Invalidate(const RECT* rect, bool) {
  const HWND hwnd = OwnerWindow();
  if (!hwnd || !IsWindow(hwnd)) return 0;
  auto* w = qobject_cast<QWidget*>(win::ObjectOfWindow(hwnd));
  if (!w) return 0;
  // A null rectangle means the whole frame. update only queues the paint, so handlers may call
  // this before they change the state.
  const RECT& r = rect ? *rect : frame_;
  w->update(r.left, r.top, Width(r), Height(r));
  return 1;
}

GuiBitmap* CkaGuiObjBase::LoadImage(const char16_t* typeOrFile, uint32_t id) {
  mainImage_ = LoadObjectImage(typeOrFile, id);
  if (mainImage_) FitImage(frame_, mainImage_->Width(), mainImage_->Height());
  return mainImage_.get();
}

int32_t CkaGuiObjBase::SetText(const char16_t* caption, const char16_t* tooltip) {
  // The caption is kept twice: label_ may be replaced by SetValueText, while texts_[0] is what
  // GetText(0) returns. A null caption empties both; a null tooltip keeps the old one.
  label_ = caption ? caption : u"";
  texts_[0] = label_;
  if (tooltip) texts_[1] = tooltip;
  return 1;
}

const char16_t* CkaGuiObjBase::GetText(int32_t index) {
  if (state_ & kGuiStateContentHidden) return nullptr;
  if (index < 0 || index > 1) return nullptr;
  return texts_[index].c_str();
}

RECT CkaGuiObjBase::GetRect() { return frame_; }

// Shifts all four rectangles together, because the button animation restores image_ from
// savedImage_ and would otherwise jump back to the old place.
LONG CkaGuiObjBase::Offset(LONG dx, LONG dy) {
  frame_ = OffsetRect(frame_, dx, dy);
  image_ = OffsetRect(image_, dx, dy);
  savedImage_ = OffsetRect(savedImage_, dx, dy);
  textRect_ = OffsetRect(textRect_, dx, dy);
  return dx;
}

int32_t CkaGuiObjBase::ResetState(bool keepChecked) {
  if (state_ & (kGuiStateHovered | kGuiStateChecked)) Invalidate(&frame_, false);
  SetState(kGuiStateHovered, false);
  animationCountdown_ = 0;
  if (!keepChecked) SetState(kGuiStateChecked, false);
  return 1;
}

int32_t CkaGuiObjBase::SetChecked(bool checked) {
  // 0 reports that nothing changed, which lets callers skip the repaint that this method leaves to
  // them.
  if (((state_ & kGuiStateChecked) != 0) == checked) return 0;
  SetState(kGuiStateChecked, checked);
  return 1;
}

int32_t CkaGuiObjBase::ShowContent(bool show) {
  SetState(kGuiStateContentHidden, !show);
  return 1;
}

int32_t CkaGuiObjBase::SetMarked(bool marked) {
  SetState(kGuiStateMarked, marked);
  return 1;
}

int32_t CkaGuiObjBase::IsChecked() { return (state_ & kGuiStateChecked) ? 1 : 0; }
int32_t CkaGuiObjBase::GetItemCount() { return -1; }

int32_t CkaGuiObjBase::SetValueText(const char16_t* text, uint32_t format, COLORREF colour) {
  label_ = text ? text : u"";
  if (format) textFormat_ = format;
  textColour_ = colour;
  return 1;
}

int32_t CkaGuiObjBase::SetValueA(int32_t value) {
  auxValue_ = value;
  return 1;
}

int32_t CkaGuiObjBase::SetValueB(COLORREF colour) {
  textColour_ = colour;
  return 1;
}

int32_t CkaGuiObjBase::OnTimer() { return 0; }

int32_t CkaGuiObjBase::StartTimer(uint32_t id, UINT ms) {
  const HWND hwnd = OwnerWindow();
  if (!hwnd) return 0;
  // Keeps the low 24 bits of the id under the fixed top byte: id 103 becomes 0xFF000067.
  return SetTimer(hwnd, kTimerGuiObjBase | (id & 0xFFFFFF), ms, nullptr) != 0 ? 1 : 0;
}

int32_t CkaGuiObjBase::FindSink(__ikaGuiEvent* sink) {
  auto it = std::find(sinks_.begin(), sinks_.end(), sink);
  return it == sinks_.end() ? -1 : static_cast<int32_t>(it - sinks_.begin());
}

int32_t CkaGuiObjBase::RemoveSink(__ikaGuiEvent* sink) {
  auto it = std::find(sinks_.begin(), sinks_.end(), sink);
  if (it == sinks_.end()) return 0;
  sinks_.erase(it);
  return 1;
}

int32_t CkaGuiObjBase::AddSink(__ikaGuiEvent* sink) {
  if (!sink || FindSink(sink) >= 0) return 0;
  sinks_.push_back(sink);
  return 1;
}

int32_t CkaGuiObjBase::SetPen(COLORREF colour, int32_t width, Qt::PenStyle style) {
  pen_ = QPen(gui::ToQColor(colour), width, style);
  return 1;
}

int32_t CkaGuiObjBase::SetBrush(COLORREF colour) {
  brush_ = QBrush(gui::ToQColor(colour));
  return 1;
}

QFont CkaGuiObjBase::MakeFont(int32_t height, int32_t weight, const char16_t* face) {
  // A negative height counts by its size and 0 becomes 12 pixels. The weight is rounded down to
  // tens and held between 100 and 900, so 455 gives 450 and 0 gives 100.
  QFont f = gui::ClientFont(QString::fromStdU16String(face ? face : u"Arial"),
                            gui::Pixels{height > 0 ? height : -height > 0 ? -height : 12},
                            std::clamp(weight / 10 * 10, 100, 900));
  f.setStyleHint(QFont::SansSerif);
  return f;
}

int32_t CkaGuiObjBase::FitImage(const RECT& rect, LONG width, LONG height) {
  RECT r = rect;
  const LONG w = Width(rect), h = Height(rect);
  // Each axis is centred on its own, and an axis where the picture is not smaller keeps the
  // rectangle's edges. A 24 wide picture in a 40 wide rectangle starting at 100 spans 108 to 132.
  if (width < w) {
    r.left = rect.left + (w - width) / 2;
    r.right = r.left + width;
  }
  if (height < h) {
    r.top = rect.top + (h - height) / 2;
    r.bottom = r.top + height;
  }
  image_ = savedImage_ = r;
  return 1;
}

void CkaGuiObjBase::DrawTextIn(QPainter* p, const std::u16string& text, const RECT& r, uint32_t format) {
  if (!p || text.empty()) return;
  p->drawText(QRect(r.left, r.top, Width(r), Height(r)), QtTextFlags(format), QString::fromStdU16String(text));
}
