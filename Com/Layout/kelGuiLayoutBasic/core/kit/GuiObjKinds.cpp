/*
 * Draws and drives buttons, a folding side menu, button panels, pictures, a clock and a block of
 * load and disk figures. Mouse moves set the hovered bit of a button, a later click acts on that
 * bit, flips the checked bit and fires an event, and painting reads both bits. Menus, panels and
 * the logo block own their children and relay paint and other calls to them. Their Init has to run
 * before children are added, because the children take over the owner and, in a panel, its
 * position and hover flags. Timer ticks clear a hover the pointer has left behind, end a panel's
 * click lock and refresh the clock and the figures.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiObjKinds.h"

#include <QCursor>
#include <QFontMetrics>
#include <QPainter>
#include <QWidget>
#include <cstdio>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiHelpers.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/CustomDraw.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutText.h"
#include "platform/gui/color_qt.h"
#include "platform/gui/fonts.h"
#include "platform/gui/theme.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "platform/win/window.h"
#include "res/text_ids.h"

namespace {

constexpr qreal kDisabledOpacity = 0.3;

void DrawImageAt(QPainter* p, const GuiBitmap* image, LONG x, LONG y) {
  if (p && image) p->drawImage(QPoint(x, y), image->Image());
}

void StretchImage(QPainter* p, const GuiBitmap* image, const RECT& r, qreal opacity = 1.0) {
  if (!p || !image) return;
  // The old opacity is put back here, so a faded picture does not fade what the caller draws next.
  const qreal before = p->opacity();
  p->setOpacity(opacity);
  p->drawImage(ToQRect(r), image->Image());
  p->setOpacity(before);
}

// The pointer in the owner window's coordinates, when the owner window exists.
bool PointerInOwner(const CkaGuiObjBase& obj, POINT* out) {
  const HWND hwnd = obj.OwnerWindow();
  if (!hwnd || !IsWindow(hwnd)) return false;
  auto* w = qobject_cast<QWidget*>(win::ObjectOfWindow(hwnd));
  if (!w) return false;
  const QPoint p = w->mapFromGlobal(QCursor::pos());
  *out = POINT{p.x(), p.y()};
  return true;
}

// Monotonic: a wall clock set back would hold the lock until it caught up again.
int64_t SteadyMs() {
  return static_cast<int64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

std::function<int64_t()>& PanelClock() {
  // One clock shared by every panel, so replacing it through SetClock changes the lock timing of
  // all of them at once.
  static std::function<int64_t()> now = SteadyMs;
  return now;
}

std::function<std::tm()>& TimeClock() {
  static std::function<std::tm()> now = [] {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
  };
  return now;
}

// Clears the hovered bit of every hovered, unchecked button; their number.
int32_t ClearHoverOf(std::vector<std::unique_ptr<CkaGuiBtn>>& buttons) {
  int32_t n = 0;
  for (auto& b : buttons) {
    // A checked button keeps its hovered bit. The count tells the timer handlers whether there was
    // anything to clear.
    if ((b->State() & kGuiStateHovered) && !(b->State() & kGuiStateChecked)) {
      b->SetHovered(false);
      b->Invalidate(nullptr, false);
      ++n;
    }
  }
  return n;
}

}  // namespace

// ---------------------------------------------------------------- buttons

int32_t CkaGuiBtn::Reset() {
  CkaGuiObjBase::Reset();
  imageFlags_ = 0;
  // The base Reset has just emptied images_, and slot i describes picture i, so both lists must be
  // emptied together. Clearing imageFlags_ as well lets LoadStateImages fill the same states
  // again.
  imageSlots_.clear();
  icons_.clear();
  return 1;
}

int32_t CkaGuiBtn::EnableInput(bool enable) {
  CkaGuiObjBase::EnableInput(enable);
  // The look depends on the input flag, since a flash button with input off is drawn faded.
  Invalidate(nullptr, false);
  return 1;
}

int32_t CkaGuiBtn::MoveTo(LONG x, LONG y) {
  // A negative coordinate leaves that axis alone: MoveTo(-1, 50) moves the button only vertically.
  const LONG dx = x < 0 ? 0 : x - frame_.left;
  const LONG dy = y < 0 ? 0 : y - frame_.top;
  frame_ = OffsetRect(frame_, dx, dy);
  image_ = OffsetRect(image_, dx, dy);
  textRect_ = frame_;
  // Leaves the same 40 pixels free for the icon as LoadItemImages does; without this the caption
  // would slide over the icon after a move.
  if (kind_ == kGuiKindMenuItem && !images_.empty()) textRect_.left += 40;
  return 1;
}

GuiBitmap* CkaGuiBtn::StateImage(uint32_t flag) const {
  // Looks a picture up by its state and not by its position, because a picture that was not asked
  // for or failed to load leaves no gap in the lists. Null means that state has no picture.
  for (size_t i = 0; i < imageSlots_.size() && i < images_.size(); ++i)
    if (imageSlots_[i] == flag) return images_[i].get();
  return nullptr;
}

GuiBitmap* CkaGuiBtn::CurrentFrame() {
  switch (kind_) {
    case kGuiKindButton:
      // Checked is tested first, so a pressed button keeps its pressed picture while the pointer
      // is over it.
      if (state_ & kGuiStateChecked) return StateImage(kImagePressed);
      if (state_ & kGuiStateHovered) return StateImage(kImageHover);
      return StateImage(kImageNormal);
    case kGuiKindMenuItem:
      return (state_ & kGuiStateChecked) && !images_.empty() ? StateImage(kImageNormal) : nullptr;
    default:
      return nullptr;
  }
}

void CkaGuiBtn::SetHovered(bool hovered) { SetState(kGuiStateHovered, hovered); }

int32_t CkaGuiBtn::OnMouseMove(POINT pt) {
  if (!InputEnabled()) return 0;
  if (PtInRect(frame_, pt)) {
    hovering_ = 1;
    // A checked button of the plain kind looks the same with or without the pointer, so it gets
    // the bit but no repaint.
    const bool changes = !(state_ & kGuiStateHovered) && (kind_ != kGuiKindButton || !(state_ & kGuiStateChecked));
    if (changes) Invalidate(&frame_, false);
    SetState(kGuiStateHovered, true);
    return 1;
  }
  if (hovering_ == 1) OnMouseLeave();
  hovering_ = 0;
  // Tested apart from hovering_, because ClearHoverOf or SetHovered can clear the bit while
  // hovering_ still says the pointer is inside.
  if (state_ & kGuiStateHovered) {
    SetState(kGuiStateHovered, false);
    Invalidate(&frame_, false);
  }
  return 0;
}

int32_t CkaGuiBtn::OnLButtonUp(POINT pt) {
  // The hovered bit, not the point, decides whether the click is for this button, so a mouse move
  // has to come first. Without the bit, a menu item with input off reports the click as taken but
  // keeps its state, and a checked menu item unchecks itself when the click falls elsewhere.
  if (!(state_ & kGuiStateHovered)) {
    const bool inside = PtInRect(frame_, pt);
    if (inside && kind_ == kGuiKindMenuItem && !InputEnabled()) {
      Invalidate(&frame_, false);
      return 1;
    }
    if (!inside && kind_ == kGuiKindMenuItem && (state_ & kGuiStateChecked)) {
      SetState(kGuiStateChecked, false);
      Invalidate(&frame_, false);
    }
    return 0;
  }
  const bool wasChecked = (state_ & kGuiStateChecked) != 0;
  if (kind_ == kGuiKindButton || kind_ == kGuiKindFlashButton) {
    // Changed before the event goes out, so a sink that asks IsChecked during the event gets the
    // new state.
    SetState(kGuiStateChecked, !wasChecked);
    if (InputEnabled()) FireEvent(wasChecked ? kGuiEventOff : kGuiEventOn, 0, 0);
    Invalidate(&frame_, false);
    // A click during a running animation does not restart it, because the countdown is only 0 when
    // the button is at rest.
    if (kind_ == kGuiKindFlashButton && animationCountdown_ == 0) {
      animationCountdown_ = animationLength_;
      StartTimer(static_cast<uint32_t>(id_), 20);
    }
  } else if (kind_ == kGuiKindMenuItem) {
    // A chosen entry stays chosen: a second click on it fires no event and is reported as not
    // taken.
    if (wasChecked) return 0;
    SetState(kGuiStateChecked, true);
    if (InputEnabled()) FireEvent(kGuiEventOn, 0, 0);
    Invalidate(&frame_, false);
  }
  // The result is the new check state, so a click that switches a button off returns 0, just like
  // a miss.
  return (state_ & kGuiStateChecked) ? 1 : 0;
}

int32_t CkaGuiBtn::OnAnimate() {
  // With the default length of 5, the first four ticks grow the picture by 2 pixels on each side,
  // 8 in all, and the fifth puts it back, unchecks the button and returns 1 to mark the end.
  animationCountdown_ -= 1;
  if (animationCountdown_ > 0) {
    image_ = Inflate(image_, 2);
    Invalidate(&image_, false);
    return 0;
  }
  animationCountdown_ = 0;
  // Asked for while image_ is still the enlarged rectangle; after the next line the request would
  // miss the outer rim and leave traces of the larger picture.
  Invalidate(&image_, false);
  image_ = savedImage_;
  SetState(kGuiStateChecked, false);
  return 1;
}

int32_t CkaGuiBtn::ShowContent(bool show) {
  CkaGuiObjBase::ShowContent(show);
  Invalidate(nullptr, false);
  return 1;
}

int32_t CkaGuiBtn::SetMarked(bool marked) {
  CkaGuiObjBase::SetMarked(marked);
  Invalidate(nullptr, false);
  return 1;
}

void CkaGuiBtn::LoadStateImages(const char16_t* type, uint32_t normal, uint32_t hover, uint32_t pressed) {
  const std::pair<uint32_t, uint32_t> wanted[] = {{normal, kImageNormal}, {hover, kImageHover}, {pressed, kImagePressed}};
  for (const auto& [id, flag] : wanted) {
    // Id 0 means no picture for that state, and a state that already has one keeps it, so a second
    // call only fills the gaps. A failed load is passed over and can be tried again later.
    if (id == 0 || (imageFlags_ & flag)) continue;
    auto image = LoadObjectImage(type, id);
    if (!image) continue;
    // Only the normal picture sets the drawing position, and it is centred in frame_, so Init has
    // to come first.
    if (flag == kImageNormal) FitImage(frame_, image->Width(), image->Height());
    images_.push_back(std::move(image));
    imageSlots_.push_back(flag);
    imageFlags_ |= flag;
  }
}

void CkaGuiBtn::LoadItemImages(const char16_t* type, uint32_t normal, uint32_t pressed, uint32_t icon,
                               uint32_t iconChecked) {
  LoadStateImages(type, normal, 0, pressed);
  const std::pair<uint32_t, uint32_t> wanted[] = {{icon, kIcon}, {iconChecked, kIconChecked}};
  for (const auto& [id, flag] : wanted) {
    // The plain icon goes in before the checked one, and PaintItem picks them by position. It uses
    // icons only when both are there.
    if (id == 0 || (imageFlags_ & flag)) continue;
    if (auto image = LoadObjectImage(type, id)) {
      icons_.push_back(std::move(image));
      imageFlags_ |= flag;
    }
  }
  textRect_ = frame_;
  textRect_.left += 40;
}

void CkaGuiBtn::PaintItem(QPainter* p) {
  const bool checked = (state_ & kGuiStateChecked) != 0;
  const bool hovered = (state_ & kGuiStateHovered) != 0;
  // Exactly one look is chosen here, in this order: row, flash button, icon pair, plain fill for a
  // checked entry. The caption is drawn afterwards for all of them.
  if (flags_ & kGuiFlagRow) {
    p->save();
    if (pen_) p->setPen(*pen_);
    if (checked) {
      p->setBrush(brush_ ? *brush_ : QBrush());
      p->drawRect(frame_.left, frame_.top, Width(frame_) - 1, Height(frame_) - 1);
    } else {
      p->drawLine(frame_.left, frame_.bottom - 1, frame_.right, frame_.bottom - 1);
    }
    p->restore();
  } else if (kind_ == kGuiKindFlashButton) {
    // Picks by position and not by slot, so it relies on normal, hover and pressed all being
    // loaded, in the order LoadStateImages adds them. An index past the end gives null, and
    // StretchImage then draws nothing.
    const size_t index = checked ? 2 : hovered ? 1 : 0;
    const GuiBitmap* image = index < images_.size() ? images_[index].get() : nullptr;
    // image_ grows with each OnAnimate tick, so the picture swells while it is drawn faint.
    if (animationCountdown_ > 0)
      StretchImage(p, image, image_, 0.3);
    else if (!InputEnabled())
      StretchImage(p, image, image_, kDisabledOpacity);  // a button that does nothing looks faded
    else if ((flags_ & kGuiFlagHoverImage) && (hovered || checked))
      StretchImage(p, image, frame_);
    else
      StretchImage(p, image, image_);
  } else if (icons_.size() >= 2) {
    const GuiBitmap* icon = icons_[checked ? 1 : 0].get();
    if ((flags_ & kGuiFlagHoverImage) && (hovered || checked))
      StretchImage(p, icon, frame_);
    else
      DrawImageAt(p, icon, image_.left + 10, image_.top + 6);
  } else if (checked) {
    p->fillRect(ToQRect(frame_), gui::ToQColor(selection_));
  }
  // An idle entry stands on the dark menu column: the dim text colour, bright when hovered or chosen.
  p->setPen(hovered || checked ? gui::ToQColor(textColour_) : gui::ToQColorArgb(gui::theme::kTextDim));
  if (!(flags_ & kGuiFlagNoText)) {
    RECT r = textRect_;
    // Without a picture the caption would touch the left edge, so it moves in by 8 pixels.
    if (images_.empty()) r = OffsetRect(r, 8, 0);
    DrawTextIn(p, label_, r, kTextSingleLine | kTextVCenter);
  }
}

int32_t CkaGuiBtn::Paint(QPainter* p) {
  if (!CkaGuiObjBase::Paint(p) || !p) return 0;
  // The frame has been drawn by the base at this point; hidden content leaves just that and still
  // counts as painted.
  if (!contentEnabled_ || (state_ & kGuiStateContentHidden)) return 1;
  p->save();
  GuiBitmap* frameImage = CurrentFrame();
  const bool hovered = (state_ & kGuiStateHovered) != 0;
  const bool checked = (state_ & kGuiStateChecked) != 0;
  // A flash button is checked only as part of its click effect, so the checked bit alone does not
  // decorate it.
  const bool decorate = kind_ == kGuiKindFlashButton ? hovered : (hovered || checked);
  if ((flags_ & kGuiFlagRoundHover) && decorate) {
    p->save();
    if (pen_) p->setPen(*pen_);
    p->setBrush(brush_ ? *brush_ : QBrush());
    // The 1 taken off the right and bottom keeps the outline inside the frame, which is the area a
    // repaint request covers.
    p->drawRoundedRect(ToQRect(frame_).adjusted(0, 0, -1, -1), 5, 5);
    p->restore();
  } else if ((flags_ & kGuiFlagLineHover) && decorate) {
    p->save();
    if (pen_) p->setPen(*pen_);
    p->drawLine(frame_.left + 4, frame_.bottom - 2, frame_.right - 4, frame_.bottom - 2);
    p->restore();
  }
  if (kind_ == kGuiKindMenuItem || kind_ == kGuiKindFlashButton) {
    PaintItem(p);
  } else if (frameImage) {
    if ((flags_ & kGuiFlagHoverImage) && decorate)
      StretchImage(p, frameImage, frame_);
    else
      DrawImageAt(p, frameImage, image_.left, image_.top);
  }
  // Drawn last so that it lies over the entry. With LoadItemImages, which asks for no hover
  // picture, position 1 is the pressed one once both have loaded.
  if (kind_ == kGuiKindMenuItem && checked && images_.size() >= 2) DrawImageAt(p, images_[1].get(), frame_.left, frame_.top);
  p->restore();
  return 1;
}

// ---------------------------------------------------------------- side menus

void CkaGuiSideMenu::Init(CkaGuiMgrBase* owner, int32_t id, const RECT& rect, int32_t kind, uint32_t flags,
                          const char16_t* caption) {
  CkaGuiObjBase::Init(GuiObjInit{owner, id, rect, kind, flags});
  SetText(caption, nullptr);
  font_ = gui::ClientFont(QStringLiteral("Arial"), gui::Pixels{20}, QFont::Bold);
  font_.setStyleStrategy(QFont::PreferAntialias);
  // The open area starts as large as the header frame and grows as AddItem appends entries; with
  // no entries, open and folded are the same size.
  expandedRect_ = frame_;
  current_ = frame_;
  contentEnabled_ = 1;
}

CkaGuiBtn* CkaGuiSideMenu::AddItem(int32_t id, const RECT& rect, uint32_t flags, const char16_t* caption) {
  auto item = std::make_unique<CkaGuiBtn>();
  // The rectangle is used as given, in window coordinates, unlike the one passed to a panel's
  // AddButton.
  item->Init(GuiObjInit{owner_, id, rect, kGuiKindMenuItem, flags});
  item->SetContentEnabled(true);
  item->SetText(caption, nullptr);
  item->SetSelectionBrush(0xFE9929);
  // Only the bottom edge grows, and max makes the order of adding irrelevant: a frame ending at 60
  // with entries ending at 120 and 90 gives an open area down to 120.
  expandedRect_.bottom = std::max(expandedRect_.bottom, rect.bottom);
  if (expanded_) current_ = expandedRect_;
  items_.push_back(std::move(item));
  return items_.back().get();
}

void CkaGuiSideMenu::SetExpanded(int32_t value) {
  // -1 flips the present state, 0 folds and any other value opens. No event is fired, unlike when
  // a click opens the menu.
  expanded_ = value == -1 ? !expanded_ : (value != 0);
  current_ = expanded_ ? expandedRect_ : frame_;
  // OnMouseMove passes moves to the entries only while this bit is set, so it has to follow
  // expanded_.
  SetState(kGuiStateChecked, expanded_ != 0);
  // The open area is repainted in both directions, because folding has to wipe the entries away.
  Invalidate(&expandedRect_, false);
}

int32_t CkaGuiSideMenu::IndexOfItem(int32_t id) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->Id() == id) return static_cast<int32_t>(i);
  return -1;
}

int32_t CkaGuiSideMenu::UncheckAll() {
  int32_t n = 0;
  for (auto& item : items_) {
    // SetChecked answers 1 only on a change, so entries that were not checked are neither
    // repainted nor counted.
    if (item->SetChecked(false)) {
      item->Invalidate(nullptr, false);
      ++n;
    }
  }
  return n;
}

int32_t CkaGuiSideMenu::ClearHover() { return ClearHoverOf(items_); }

int32_t CkaGuiSideMenu::Reset() {
  for (auto& item : items_) item->Reset();
  // Pointers that AddItem handed out are dead from here on.
  items_.clear();
  CkaGuiObjBase::Reset();
  return 1;
}

int32_t CkaGuiSideMenu::MoveTo(LONG x, LONG y) {
  auto moveTopLeft = [&](RECT& r) { r = OffsetRect(r, x - r.left, y - r.top); };
  moveTopLeft(frame_);
  moveTopLeft(header_);
  moveTopLeft(expandedRect_);
  const LONG ch = Height(headerCaption_);
  headerCaption_ = OffsetRect(headerCaption_, x - headerCaption_.left, 0);
  // Keeps the caption's height and centres it in the header: a 20 high caption in a 40 high header
  // whose top is 100 goes to 110.
  headerCaption_.top = header_.top + (Height(header_) - ch) / 2;
  headerCaption_.bottom = headerCaption_.top + ch;
  current_ = expanded_ ? expandedRect_ : frame_;
  LONG nextY = header_.bottom;
  for (auto& item : items_) {
    // Entries are stacked from the header's bottom edge by their own heights. As menu items carry
    // no margin they touch exactly: with a header ending at 60 and two entries of 30, they start
    // at 60 and 90.
    item->MoveTo(x, nextY);
    nextY += Height(item->GetRect());
  }
  return 1;
}

int32_t CkaGuiSideMenu::OnMouseMove(POINT pt) {
  if (!InputEnabled()) return 0;
  // Any move restarts the wait in OnTimer before it looks for a pointer that has left.
  ticks_ = 0;
  const bool inside = PtInRect(frame_, pt);
  if (inside) {
    hovering_ = 1;
    if (!(state_ & kGuiStateHovered)) {
      SetState(kGuiStateHovered, true);
      Invalidate(&headerCaption_, false);
    }
  } else {
    if (hovering_) OnMouseLeave();
    hovering_ = 0;
    if (state_ & kGuiStateHovered) {
      SetState(kGuiStateHovered, false);
      Invalidate(&headerCaption_, false);
    }
  }
  // Folded entries get no moves, so they are not hovered by a pointer passing over the place where
  // they would open. The return value speaks for the header alone.
  if (state_ & kGuiStateChecked)
    for (auto& item : items_) item->OnMouseMove(pt);
  return inside ? 1 : 0;
}

int32_t CkaGuiSideMenu::OnLButtonUp(POINT pt) {
  if (!InputEnabled() || !PtInRect(current_, pt)) return 0;
  bool taken = false;
  if (expanded_) {
    for (size_t i = 0; i < items_.size(); ++i) {
      CkaGuiBtn* item = items_[i].get();
      if (second_ && item->Hidden()) continue;
      // An entry without the input flag is a heading: it never becomes hovered through a mouse
      // move, and its OnLButtonUp still answers 1 for a click inside.
      const bool heading = (item->Flags() & kGuiFlagInput) == 0;
      // The loop goes on past a hit, because the entry chosen before unchecks itself when it gets
      // a click that misses it. That is what leaves a single entry chosen.
      if (!item->OnLButtonUp(pt)) continue;
      if (heading) {
        if (!second_) return 0;
        // A heading keeps the entry chosen before it.
        if (CkaGuiBtn* kept = ItemAt(static_cast<size_t>(selected_))) {
          kept->SetChecked(true);
          kept->Invalidate(nullptr, false);
        }
        return 0;
      }
      taken = true;
      if (second_) selected_ = static_cast<int32_t>(i);
    }
  }
  if (PtInRect(frame_, pt) && !(state_ & kGuiStateChecked)) {
    const bool wasChecked = (state_ & kGuiStateChecked) != 0;
    expanded_ = !expanded_;
    current_ = expanded_ ? expandedRect_ : frame_;
    Invalidate(&expandedRect_, false);
    SetState(kGuiStateChecked, !wasChecked);
    FireEvent(wasChecked ? kGuiEventOff : kGuiEventOn, 0, 0);
    return 1;
  }
  return taken ? 1 : 0;
}

int32_t CkaGuiSideMenu::Paint(QPainter* p) {
  if (!p || !contentEnabled_ || hidden_ || (state_ & kGuiStateContentHidden)) return 0;
  p->save();
  // The entries set no font of their own and draw their captions with this one.
  p->setFont(font_);
  for (auto& item : items_) item->Paint(p);
  p->restore();
  return 1;
}

int32_t CkaGuiSideMenu::OnTimer() {
  ++ticks_;
  // The first tick is let pass, and after 98 ticks without a move the search ends. Once a hover
  // has been cleared, 100 parks the counter beyond the range until the next move sets it to 0.
  // Polling is needed because a pointer that has left the window sends no more moves.
  if (ticks_ >= 2 && ticks_ <= 98) {
    POINT pt;
    if (PointerInOwner(*this, &pt) && !PtInRect(current_, pt) && ClearHover() > 0) {
      Invalidate(&current_, false);
      ticks_ = 100;
    }
  }
  return 0;
}

// ---------------------------------------------------------------- panels

void CkaGuiPanel::SetClock(std::function<int64_t()> now) { PanelClock() = now ? std::move(now) : SteadyMs; }

CkaGuiBtn* CkaGuiPanel::AddButton(int32_t id, int32_t kind, const RECT& rect, uint32_t flags, const char16_t* type,
                                  uint32_t normal, uint32_t hover, uint32_t pressed, const char16_t* caption,
                                  const char16_t* tooltip) {
  auto b = std::make_unique<CkaGuiBtn>();
  // The rectangle counts from the panel's frame corner: with the frame at 100, a left edge of 10
  // becomes 110.
  const RECT r = OffsetRect(rect, frame_.left, frame_.top);
  // Hover looks and the no-text flag set on the panel apply to its buttons without being repeated
  // for each one.
  const uint32_t inherited = flags_ & (kGuiFlagRoundHover | kGuiFlagLineHover | kGuiFlagHoverImage | kGuiFlagNoText);
  b->SetSelectionBrush(0xFE9929);
  b->Init(GuiObjInit{owner_, id, r, kind, flags | inherited});
  b->SetContentEnabled(true);
  // Comes after Init, which sets the frame that the normal picture is centred in.
  b->LoadStateImages(type, normal, hover, pressed);
  b->SetText(caption, tooltip);
  children_.push_back(std::move(b));
  // The panel keeps ownership. The pointer stays valid while more buttons are added, since the
  // vector moves just the holders, and dies with Reset.
  return children_.back().get();
}

int32_t CkaGuiPanel::FindChild(int32_t id) const {
  for (size_t i = 0; i < children_.size(); ++i)
    if (children_[i]->Id() == id) return static_cast<int32_t>(i);
  return -1;
}

int32_t CkaGuiPanel::AnimateChild(int32_t id) {
  const int32_t i = FindChild(id);
  return i < 0 ? 0 : children_[static_cast<size_t>(i)]->OnAnimate();
}

void CkaGuiPanel::SetChildChecked(int32_t id, bool checked, int32_t hover) {
  const int32_t i = FindChild(id);
  if (i < 0) return;
  CkaGuiBtn* c = children_[static_cast<size_t>(i)].get();
  c->SetChecked(checked);
  // Any other value, such as -1, leaves the hovered bit as it is.
  if (hover == 0 || hover == 1) c->SetHovered(hover == 1);
  c->Invalidate(nullptr, false);
}

void CkaGuiPanel::ClearSelection(bool keepChecked, int32_t except) {
  for (size_t i = 0; i < children_.size(); ++i)
    if (static_cast<int32_t>(i) != except) children_[i]->ResetState(keepChecked);
  selected_ = -1;
  hovered_ = -1;
  label_ = nullptr;
  Invalidate(&strip_, false);
}

int32_t CkaGuiPanel::ClearHover() { return ClearHoverOf(children_); }

int32_t CkaGuiPanel::Reset() {
  for (auto& c : children_) c->Reset();
  children_.clear();
  CkaGuiObjBase::Reset();
  return 1;
}

int32_t CkaGuiPanel::SetRect(const RECT& rect) {
  const RECT before = frame_;
  frame_ = Inflate(rect, 4);
  image_ = rect;
  const LONG dx = frame_.left - before.left, dy = frame_.top - before.top;
  // Children keep their size and follow the frame's top left corner: a frame going from 96 to 116
  // moves each of them 20 to the right.
  for (auto& c : children_) c->Offset(dx, dy);
  Invalidate(nullptr, false);
  return 1;
}

int32_t CkaGuiPanel::OnMouseLeave() {
  ClearSelection(true, -1);
  return 0;
}

bool CkaGuiPanel::StillLocked() {
  // With a lock of 2 seconds and a click at 10000 ms, input at 11999 is still held back and input
  // at 12000 goes through.
  if (!lockActive_) return false;
  // Measured in milliseconds and looked at on every input, not only on the 500 ms timer: the
  // lock lasts its length, not up to two and a half times it.
  if (PanelClock()() - lockStart_ < int64_t{lockSeconds_} * 1000) return true;
  // Cleared before the replay, because OnMouseMove calls StillLocked again and would otherwise
  // recurse without end. The replay brings the hover up to date with the last position seen during
  // the lock.
  lockActive_ = 0;
  OnMouseMove(saved_);
  return false;
}

int32_t CkaGuiPanel::OnMouseMove(POINT pt) {
  if (!InputEnabled()) return 0;
  if (StillLocked()) {
    // Only the latest position is kept; the moves in between are not replayed.
    saved_ = pt;
    return 0;
  }
  ticks_ = 0;
  if (!PtInRect(frame_, pt)) {
    if (hovering_) OnMouseLeave();
    hovering_ = 0;
    return 0;
  }
  hovering_ = 1;
  for (size_t i = 0; i < children_.size(); ++i) {
    CkaGuiBtn* c = children_[i].get();
    if (!c->OnMouseMove(pt)) continue;
    const RECT cr = c->GetRect();
    // The label may be wider than its button: one spanning 100 to 140 gets a box from 70 to 170,
    // which also reaches 10 pixels above the strip.
    labelBox_ = RECT{cr.left - 30, strip_.top - 10, cr.right + 30, strip_.bottom};
    // Borrows the button's own string. It is null while the button's content is hidden, and Paint
    // then draws no label.
    label_ = c->GetText(0);
    if (hovered_ != static_cast<int32_t>(i)) {
      hovered_ = static_cast<int32_t>(i);
      Invalidate(&strip_, false);
      // The loop stops at the first button that takes the move, so later ones never learn that the
      // pointer has left them. Their hovered bits are cleared here, or two buttons would look
      // hovered and both accept the next click.
      for (size_t j = 0; j < children_.size(); ++j) {
        if (j == i || !(children_[j]->State() & kGuiStateHovered)) continue;
        children_[j]->SetHovered(false);
        children_[j]->Invalidate(nullptr, false);
      }
    }
    return 1;
  }
  // The pointer is inside the panel but over no button that accepts input.
  if (hovered_ >= 0) {
    label_ = nullptr;
    hovered_ = -1;
    Invalidate(&strip_, false);
  }
  return 1;
}

int32_t CkaGuiPanel::OnLButtonUp(POINT pt) {
  // If the lock has just run out, StillLocked first replays the saved move, so the buttons have
  // their hovered bits in place before they judge this click.
  if (!InputEnabled() || StillLocked() || !PtInRect(frame_, pt)) return 0;
  if (lockSeconds_ > 0) {
    lockActive_ = 1;
    lockStart_ = PanelClock()();
    // Gives the replay a position even if the mouse does not move during the lock.
    saved_ = pt;
  }
  if (!(flags_ & kGuiFlagRadio)) {
    // Every button gets the click, and its own hovered bit decides whether it reacts.
    for (auto& c : children_) c->OnLButtonUp(pt);
    return 1;
  }
  for (size_t i = 0; i < children_.size(); ++i) {
    // Skipping the selected button keeps a second click from switching it off, as a radio group
    // needs.
    if (static_cast<int32_t>(i) == selected_) continue;
    if (children_[i]->OnLButtonUp(pt)) {
      // Unchecks the others but spares the new choice. It also sets selected_ to -1, so the
      // assignment has to follow it.
      ClearSelection(false, static_cast<int32_t>(i));
      selected_ = static_cast<int32_t>(i);
    }
  }
  return 1;
}

int32_t CkaGuiPanel::OnTimer() {
  ++ticks_;
  if (ticks_ >= 2 && ticks_ <= 98) {
    POINT pt;
    if (PointerInOwner(*this, &pt) && !PtInRect(frame_, pt) && ClearHover() > 0) {
      label_ = nullptr;
      Invalidate(&labelBox_, false);
      ticks_ = 100;
    }
  }
  // Ends the lock even when no more input arrives, so the hover catches up with a mouse that is
  // lying still.
  StillLocked();
  return 0;
}

int32_t CkaGuiPanel::Paint(QPainter* p) {
  if (!CkaGuiObjBase::Paint(p) || !p) return 0;
  p->save();
  p->setPen(gui::ToQColor(textColour_));
  if (contentEnabled_ && !(state_ & kGuiStateContentHidden)) {
    if (pen_) p->setPen(*pen_);
    if (mainImage_) p->drawImage(QPoint(image_.left, image_.top), mainImage_->Image());
    for (auto& c : children_) c->Paint(p);
    if (hovered_ >= 0 && label_) {
      // The panel's own pen may have replaced the text colour above. The label comes last, so it
      // lies over the buttons.
      p->setPen(gui::ToQColor(textColour_));
      DrawTextIn(p, label_, labelBox_, kTextSingleLine | kTextVCenter | kTextCenter);
    }
  }
  p->restore();
  return 1;
}

// ---------------------------------------------------------------- image

bool CkaGuiImage::Init(CkaGuiMgrBase* owner, const RECT& area, uint32_t flags, const char16_t* type, uint32_t id) {
  auto image = LoadObjectImage(type, id);
  // Loaded before anything else because its size makes the rectangle; on failure the object is
  // left untouched and the caller learns it from false.
  if (!image) return false;
  const LONG w = image->Width(), h = image->Height();
  LONG x = 0;
  // For an area 300 wide and a picture 100 wide, x is 100 when centred, 200 when at the right and
  // 0 with neither flag. With both flags, right wins.
  if (flags & kGuiFlagImageCentre) x = (Width(area) - w) / 2;
  if (flags & kGuiFlagImageRight) x = Width(area) - w;
  CkaGuiObjBase::Init(GuiObjInit{owner, 1, RECT{x, area.top, x + w, area.top + h}, kGuiKindImage, flags});
  mainImage_ = std::move(image);
  image_ = savedImage_ = RECT{x, area.top, x + w, area.top + h};
  contentEnabled_ = 1;
  return true;
}

int32_t CkaGuiImage::Paint(QPainter* p) {
  if (!CkaGuiObjBase::Paint(p) || !p) return 0;
  if (mainImage_) p->drawImage(QPoint(image_.left, image_.top), mainImage_->Image());
  return 1;
}

// ---------------------------------------------------------------- clock

void CkaGuiTime::SetClock(std::function<std::tm()> now) { TimeClock() = std::move(now); }

void CkaGuiTime::Init(CkaGuiMgrBase* owner, uint32_t flags, LONG x, LONG y, LONG width, LONG height,
                      uint32_t imageId, const char16_t* type) {
  if (imageId) {
    mainImage_ = LoadObjectImage(type, imageId);
    // A loaded picture overrides the size passed in, which therefore matters only without a
    // picture. This must precede the base Init, which builds the frame from these values.
    if (mainImage_) {
      width = mainImage_->Width();
      height = mainImage_->Height();
    }
  }
  CkaGuiObjBase::Init(GuiObjInit{owner, 1, RECT{x, y, x + width, y + height}, kGuiKindText, flags});
  // The time in the plate's upper part, the date under it and clear of the accent line along the
  // plate's bottom (its last 3 pixels): Chinese glyphs reach lower than Latin capitals.
  const LONG dateBottom = y + height - 6;
  // For a plate at y 0 and 80 high, the date runs from 54 to 74 and the time fills 0 to 54.
  dateRect_ = RECT{x, dateBottom - 20, x + width, dateBottom};
  timeRect_ = RECT{x, y, x + width, dateBottom - 20};
  contentEnabled_ = 1;
}

int32_t CkaGuiTime::OnTimer() {
  const std::tm now = TimeClock()();
  // The ticks may come often; the texts are rebuilt and repainted only when the minute changes,
  // and 1 tells the caller that they were.
  if (now.tm_min == lastMinute_) return 0;
  lastMinute_ = now.tm_min;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d", now.tm_hour, now.tm_min);
  time_ = text::Utf8ToUtf16(buf);
  // Sunday is 5101, Monday to Saturday 5095 to 5100; months 5116 (JAN) to 5127 (DEC).
  const uint32_t weekday = now.tm_wday == 0 ? 5101 : 5094 + static_cast<uint32_t>(now.tm_wday);
  const std::u16string day = layout::TextU16(weekday).substr(0, 9);
  // tm_mon counts from 0, so January adds nothing to the first month's id. Both names are cut to 9
  // UTF-16 units to fit the narrow date line.
  const std::u16string month = layout::TextU16(txt::kMonthJan + static_cast<uint32_t>(now.tm_mon)).substr(0, 9);
  std::snprintf(buf, sizeof buf, "%02d", now.tm_mday);
  date_ = day + u", " + month + u" " + text::Utf8ToUtf16(buf);
  Invalidate(nullptr, false);
  return 1;
}

int32_t CkaGuiTime::Paint(QPainter* p) {
  if (!CkaGuiObjBase::Paint(p) || !p) return 0;
  p->save();
  if (mainImage_) p->drawImage(QPoint(image_.left, image_.top), mainImage_->Image());
  p->setPen(gui::ToQColor(textColour_));
  if (timeFont_) p->setFont(*timeFont_);
  DrawTextIn(p, time_, timeRect_, kTextSingleLine | kTextVCenter | kTextCenter);
  if (dateFont_) p->setFont(*dateFont_);
  DrawTextIn(p, date_, dateRect_, kTextSingleLine | kTextVCenter | kTextCenter);
  p->restore();
  return 1;
}

// ---------------------------------------------------------------- logo

CGuiLogo::CGuiLogo() {
  // Until the first reading the figures read as not yet known: an empty box left the unit
  // standing alone beside the label.
  loadText_ = u"--.--";
  diskText_ = u"--.--";
  for (auto [font, size] : {std::pair{&font24_, 24}, {&font32_, 32}, {&font14_, 14}}) {
    *font = gui::ClientFont(QStringLiteral("Arial"), gui::Pixels{size});
  }
  linePen_ = QPen(gui::ToQColorArgb(gui::theme::kTextDim), 2, Qt::SolidLine);
}

void CGuiLogo::Init(CkaGuiMgrBase* owner, int32_t id, const RECT& area, uint32_t flags) {
  CkaGuiObjBase::Init(GuiObjInit{owner, id, area, kGuiKindContainer, flags});
  if (flags & kGuiFlagLineHover) SetPen(0xE8A200, 3, Qt::SolidLine);
  // The positions of labels and figures are fixed steps from the area's corner: with the left edge
  // at 20, the labels and number boxes start at 170, the boxes end at 270 and the units follow
  // there.
  const LONG l = area.left, t = area.top;
  cpuLabel_ = layout::TextU16(txt::kCpuLoad);
  diskLabel_ = layout::TextU16(txt::kDiskFreeSpace);
  percentLabel_ = u"%";
  gbLabel_ = u"GB";
  cpuLabelAt_ = {l + 150, t + 94};
  percentAt_ = {l + 250, t + 124};
  loadBox_ = {l + 150, t + 114, l + 250, t + 154};
  diskLabelAt_ = {l + 150, t + 158};
  gbAt_ = {l + 250, t + 188};
  diskBox_ = {l + 150, t + 178, l + 250, t + 218};
  line1From_ = {l + 140, t + 154};
  line1To_ = {area.right - 16, t + 154};
  line2From_ = {0, t + 88};
  line2To_ = {area.right - 20, t + 88};
  contentEnabled_ = 1;
}

CkaGuiImage* CGuiLogo::AddImage(const RECT& area, uint32_t flags, uint32_t id, const char16_t* type) {
  auto image = std::make_unique<CkaGuiImage>();
  // A picture that cannot be loaded adds no child, and the caller gets null.
  if (!image->Init(owner_, area, flags, type, id)) return nullptr;
  children_.push_back(std::move(image));
  return static_cast<CkaGuiImage*>(children_.back().get());
}

CkaGuiTime* CGuiLogo::AddTime(LONG x, LONG y, uint32_t flags, uint32_t id, const char16_t* type) {
  auto clock = std::make_unique<CkaGuiTime>();
  // 120 by 40 is the size for a clock without a plate; a loaded plate brings its own.
  clock->Init(owner_, flags, x, y, 120, 40, id, type);
  clock->SetFonts(&font32_, &font14_);
  children_.push_back(std::move(clock));
  return static_cast<CkaGuiTime*>(children_.back().get());
}

// A null path stands for the root of the file system.
void CGuiLogo::SetDiskPath(const char16_t* path) { diskPath_ = path ? path : u"/"; }

int32_t CGuiLogo::Reset() {
  for (auto& c : children_) c->Reset();
  children_.clear();
  CkaGuiObjBase::Reset();
  return 1;
}

void CGuiLogo::Refresh() {
  // Stays below 0 when there is no reading, and the figure shown before is then kept. A source set
  // in load_ takes the place of CpuLoad, even when it has nothing to report.
  float load = -1.0f;
  if (load_) {
    const std::optional<double> reading = load_();
    if (reading) load = static_cast<float>(*reading);
  } else {
    load = CpuLoad();
  }
  if (load >= 0.0f && load != lastLoad_) {
    lastLoad_ = load;
    // The high colour starts above 65, so exactly 65.00 is still drawn in the normal one.
    loadColour_ = load > 65.0f ? loadHigh_ : loadNormal_;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%2.2f", static_cast<double>(load));
    loadText_ = text::Utf8ToUtf16(buf);
    Invalidate(&loadBox_, false);
  }
  net::VolumeSpace volume;
  if (net::ReadVolumeSpace(text::Utf16ToUtf8(diskPath_), &volume)) {
    // The space this user may take, which can be less than all free space on the volume.
    const uint64_t free = volume.free_to_caller_bytes;
    if (free != lastFree_) {
      lastFree_ = free;
      const double gb = static_cast<double>(free) / static_cast<double>(uint64_t(1) << 30);
      if (gb > 0) {
        char buf[32];
        // Counted in units of 2 to the power of 30 bytes and padded to 7 characters: 53687091200
        // bytes gives 50.00 with two blanks in front.
        std::snprintf(buf, sizeof buf, "%7.2f", gb);
        diskText_ = text::Utf8ToUtf16(buf);
      }
      Invalidate(&diskBox_, false);
    }
  }
}

int32_t CGuiLogo::OnTimer() {
  const HWND hwnd = OwnerWindow();
  // Without a live window neither the readings nor the children's ticks are worth doing.
  if (!hwnd || !IsWindow(hwnd)) return 0;
  Refresh();
  for (auto& c : children_) c->OnTimer();
  return 1;
}

int32_t CGuiLogo::Paint(QPainter* p) {
  if (!CkaGuiObjBase::Paint(p) || !p) return 0;
  if (!contentEnabled_ || hidden_) return 1;
  p->save();
  p->setFont(font24_);
  if (pen_) p->setPen(*pen_);
  if (mainImage_) p->drawImage(QPoint(image_.left, image_.top), mainImage_->Image());
  for (auto& c : children_) c->Paint(p);
  p->setFont(font24_);
  p->setPen(gui::ToQColor(textColour_));
  // The labels end a margin before the live area, which starts left of where the block's
  // lines end (they run on under the tiles): a longer translation is drawn smaller rather than
  // cut or run into the tiles.
  auto label = [&](const std::u16string& s, POINT at) {
    const QString text = QString::fromStdU16String(s);
    const int room = std::max<int>(1, LabelsRight() - at.x);
    QFont font = font24_;
    // Shrinks pixel by pixel from 24 until the text fits, but not below 12, so a very long text
    // can still be wider than the room. The room is held to at least 1 to keep the rectangle
    // valid.
    while (font.pixelSize() > 12 && QFontMetrics(font).horizontalAdvance(text) > room)
      font.setPixelSize(font.pixelSize() - 1);
    p->setFont(font);
    p->drawText(QRect(at.x, at.y, room, 30), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
  };
  label(cpuLabel_, cpuLabelAt_);
  label(percentLabel_, percentAt_);
  label(diskLabel_, diskLabelAt_);
  label(gbLabel_, gbAt_);
  p->setPen(linePen_);
  p->drawLine(line1From_.x, line1From_.y, line1To_.x, line1To_.y);
  p->drawLine(line2From_.x, line2From_.y, line2To_.x, line2To_.y);
  p->setFont(font32_);
  p->setPen(gui::ToQColor(loadColour_));
  // No horizontal flag is given, so the figure starts at the left edge of its box.
  DrawTextIn(p, loadText_, loadBox_, kTextSingleLine | kTextVCenter);
  p->setPen(gui::ToQColor(diskColour_));
  DrawTextIn(p, diskText_, diskBox_, kTextSingleLine | kTextVCenter);
  p->restore();
  return 1;
}
