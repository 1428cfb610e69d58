#include "Com/Layout/kelGuiLayoutBasic/emap/EmapCanvas.h"

#include <algorithm>
#include <cmath>

namespace emap {

namespace {

bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Into lo..hi; a range too small for the value gives its middle.
LONG Clamp(LONG v, LONG lo, LONG hi) { return lo > hi ? (lo + hi) / 2 : std::clamp(v, lo, hi); }

}  // namespace

int32_t ActionOf(Part p) {
  switch (p) {
    case Part::kDelete:
      return kActionDelete;
    case Part::kWeb:
      return kActionWeb;
    case Part::kLive:
      return kActionLive;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------- geometry

void CEmapCanvas::SetViewRect(const RECT& view) {
  view_ = view;
  SetPictureSize(pictureWidth_, pictureHeight_);
}

void CEmapCanvas::SetPictureSize(int32_t width, int32_t height) {
  pictureWidth_ = width;
  pictureHeight_ = height;
  const LONG w = view_.right - view_.left, h = view_.bottom - view_.top;
  if (width <= 0 || height <= 0 || w <= 0 || h <= 0) {
    fitted_ = view_;
    return;
  }
  const double scale = std::min({1.0, static_cast<double>(w) / width, static_cast<double>(h) / height});
  const LONG fw = std::min<LONG>(w, std::lround(width * scale)), fh = std::min<LONG>(h, std::lround(height * scale));
  const LONG left = view_.left + (w - fw) / 2, top = view_.top + (h - fh) / 2;
  fitted_ = RECT{left, top, left + fw, top + fh};
}

RECT CEmapCanvas::DragBounds() const {
  return RECT{view_.left + 16, view_.top + 30, view_.right - 16, view_.bottom - 26};
}

POINT CEmapCanvas::ToWindow(const EmapCamera& c) const {
  const LONG fw = fitted_.right - fitted_.left, fh = fitted_.bottom - fitted_.top;
  return POINT{fitted_.left + static_cast<LONG>(std::lround(static_cast<double>(c.centerX) * fw / kMapUnits)),
               fitted_.top + static_cast<LONG>(std::lround(static_cast<double>(c.centerY) * fh / kMapUnits))};
}

POINT CEmapCanvas::MapOf(POINT p) const {
  const LONG fw = fitted_.right - fitted_.left, fh = fitted_.bottom - fitted_.top;
  if (fw <= 0 || fh <= 0) return POINT{0, 0};
  const LONG x = std::lround(static_cast<double>(p.x - fitted_.left) * kMapUnits / fw);
  const LONG y = std::lround(static_cast<double>(p.y - fitted_.top) * kMapUnits / fh);
  return POINT{std::clamp<LONG>(x, 0, kMapUnits), std::clamp<LONG>(y, 0, kMapUnits)};
}

POINT CEmapCanvas::ClampCentre(POINT c) const {
  // On the picture first; the drag bounds win, so an icon is never cut off by the view's edge.
  c.x = Clamp(c.x, fitted_.left, fitted_.right);
  c.y = Clamp(c.y, fitted_.top, fitted_.bottom);
  const RECT b = DragBounds();
  const LONG half = kIconSide / 2;
  c.x = Clamp(c.x, b.left + half, b.right - half);
  c.y = Clamp(c.y, b.top + half, b.bottom - half);
  return c;
}

POINT CEmapCanvas::ToMap(POINT window) const { return MapOf(ClampCentre(window)); }

RECT CEmapCanvas::IconRect(const EmapCamera& camera) const {
  const POINT c = ToWindow(camera);
  const LONG half = kIconSide / 2;
  return RECT{c.x - half, c.y - half, c.x + half, c.y + half};
}

RECT CEmapCanvas::ExpandedRect(const EmapCamera& camera) const {
  const RECT i = IconRect(camera);
  return RECT{i.left - kBandWiden, i.top - kBandRaise, i.right + kBandWiden, i.bottom};
}

RECT CEmapCanvas::ButtonRect(const EmapCamera& camera, int32_t action) const {
  const RECT i = IconRect(camera);
  const LONG cx = (i.left + i.right) / 2, half = kButtonSide / 2;
  const LONG sideTop = i.top - kBandRaise + 8;
  switch (action) {
    case kActionDelete:
      return RECT{cx - half - kButtonSide - 4, sideTop, cx - half - 4, sideTop + kButtonSide};
    case kActionLive:
      return RECT{cx - half, sideTop - 8, cx + half, sideTop - 8 + kButtonSide};
    case kActionWeb:
      return RECT{cx + half + 4, sideTop, cx + half + 4 + kButtonSide, sideTop + kButtonSide};
    default:
      return RECT{};
  }
}

CViewCone CEmapCanvas::ConeOf(const EmapCamera& camera) const {
  const POINT c = ToWindow(camera);
  CViewCone cone(c.x, c.y, CViewCone::kRadius, camera.direction, CViewCone::kSpread);
  cone.SetHighlight(camera.coneLit);
  return cone;
}

Hit CEmapCanvas::HitTest(POINT pt) const {
  const auto& cameras = model_->Cameras();
  for (int32_t i = static_cast<int32_t>(cameras.size()) - 1; i >= 0; --i) {
    const EmapCamera& c = cameras[static_cast<size_t>(i)];
    if (c.expanded && Inside(ExpandedRect(c), pt)) {
      for (int32_t action : {kActionDelete, kActionLive, kActionWeb})
        if (Inside(ButtonRect(c, action), pt))
          return Hit{i, action == kActionDelete ? Part::kDelete : action == kActionLive ? Part::kLive : Part::kWeb};
      return Hit{i, Inside(IconRect(c), pt) ? Part::kIcon : Part::kBand};
    }
    if (Inside(IconRect(c), pt)) return Hit{i, Part::kIcon};
  }
  for (int32_t i = static_cast<int32_t>(cameras.size()) - 1; i >= 0; --i)
    if (ConeOf(cameras[static_cast<size_t>(i)]).HitTest(pt)) return Hit{i, Part::kCone};
  return Hit{};
}

// ---------------------------------------------------------------- the pointer

EmapCamera* CEmapCanvas::Camera(int32_t objectId) const {
  return objectId ? model_->At(model_->IndexOfObject(objectId)) : nullptr;
}

void CEmapCanvas::Light(EmapCamera& c, Part part, Reaction& r) const {
  if (part == Part::kCone) {
    c.coneLit = true;
    return;
  }
  c.iconState = 2;
  c.expanded = true;
  c.hotButton = ActionOf(part);
  const RECT icon = IconRect(c);
  r.balloon = Reaction::Balloon::kShow;
  r.balloonObject = c.objectId;
  r.balloonAt = POINT{(icon.left + icon.right) / 2, icon.bottom};
}

void CEmapCanvas::Unlight(EmapCamera& c) const {
  c.iconState = 0;
  c.expanded = false;
  c.hotButton = 0;
  c.coneLit = false;
}

Reaction CEmapCanvas::OnMouseMove(POINT pt) {
  Reaction r;
  if (dragged_) {
    EmapCamera* c = Camera(dragged_);
    if (!c) return r;
    if (turning_) {
      CViewCone cone = ConeOf(*c);
      cone.RotateTo(pt);
      c->direction = cone.GetDirection();
    } else {
      const LONG half = kIconSide / 2;
      const POINT map = MapOf(ClampCentre(POINT{pt.x - grab_.x + half, pt.y - grab_.y + half}));
      c->centerX = map.x;
      c->centerY = map.y;
    }
    r.repaint = true;
    return r;
  }
  const Hit h = HitTest(pt);
  EmapCamera* c = h.index >= 0 ? model_->At(h.index) : nullptr;
  if (!IsIconPart(h.part) && balloon_) r.balloon = Reaction::Balloon::kHide;
  if (!c) {
    balloon_ = false;
    if (!hovered_) return r;
    if (EmapCamera* old = Camera(hovered_)) Unlight(*old);
    hovered_ = 0;
    hoveredPart_ = Part::kNone;
    pressed_ = 0;
    r.repaint = true;
    return r;
  }
  if (c->objectId == hovered_) {
    if (IsIconPart(hoveredPart_) != IsIconPart(h.part)) {
      Unlight(*c);
      Light(*c, h.part, r);
      r.repaint = true;
    } else if (IsIconPart(h.part) && c->hotButton != ActionOf(h.part)) {
      c->hotButton = ActionOf(h.part);
      r.repaint = true;
    }
  } else {
    if (EmapCamera* old = Camera(hovered_)) Unlight(*old);
    hovered_ = c->objectId;
    pressed_ = 0;
    Light(*c, h.part, r);
    r.repaint = true;
  }
  hoveredPart_ = h.part;
  balloon_ = IsIconPart(h.part);
  return r;
}

Reaction CEmapCanvas::OnLButtonDown(POINT pt) {
  Reaction r;
  if (!hovered_ || dragged_) return r;
  const Hit h = HitTest(pt);
  EmapCamera* c = h.index >= 0 ? model_->At(h.index) : nullptr;
  if (!c || c->objectId != hovered_) return r;
  switch (h.part) {
    case Part::kIcon: {
      const RECT icon = IconRect(*c);
      dragged_ = c->objectId;
      turning_ = false;
      grab_ = POINT{pt.x - icon.left, pt.y - icon.top};
      startX_ = c->centerX;
      startY_ = c->centerY;
      c->iconState = 1;
      r.cursor = Reaction::Cursor::kHand;
      r.confine = true;
      if (balloon_) r.balloon = Reaction::Balloon::kHide;
      balloon_ = false;
      r.repaint = true;
      break;
    }
    case Part::kCone:
      dragged_ = c->objectId;
      turning_ = true;
      startDirection_ = c->direction;
      c->coneLit = true;
      r.cursor = Reaction::Cursor::kHand;
      r.repaint = true;
      break;
    case Part::kDelete:
    case Part::kWeb:
    case Part::kLive:
      pressed_ = ActionOf(h.part);
      break;
    default:
      break;
  }
  return r;
}

Reaction CEmapCanvas::OnLButtonUp(POINT pt) {
  Reaction r;
  if (dragged_) {
    const int32_t index = model_->IndexOfObject(dragged_);
    const bool turning = turning_;
    dragged_ = 0;
    turning_ = false;
    r.cursor = Reaction::Cursor::kArrow;
    r.repaint = true;
    EmapCamera* c = model_->At(index);
    if (!c) return r;
    bool changed;
    if (turning) {
      c->coneLit = false;
      // The next move lights what is under the pointer afresh.
      hoveredPart_ = Part::kNone;
      changed = c->direction != startDirection_;
    } else {
      r.release = true;
      c->iconState = 2;
      changed = c->centerX != startX_ || c->centerY != startY_;
    }
    if (changed && !model_->Store(index)) {
      // What is shown stays what is stored.
      if (turning) {
        c->direction = startDirection_;
      } else {
        c->centerX = startX_;
        c->centerY = startY_;
      }
      r.storeFailed = true;
    }
    return r;
  }
  const int32_t pressed = pressed_;
  pressed_ = 0;
  if (!pressed) return r;
  const Hit h = HitTest(pt);
  const EmapCamera* c = h.index >= 0 ? model_->At(h.index) : nullptr;
  if (c && c->objectId == hovered_ && ActionOf(h.part) == pressed) {
    r.actionObject = c->objectId;
    r.action = pressed;
  }
  return r;
}

void CEmapCanvas::Forget() {
  for (const EmapCamera& c : model_->Cameras())
    if (EmapCamera* m = Camera(c.objectId)) Unlight(*m);
  hovered_ = 0;
  hoveredPart_ = Part::kNone;
  dragged_ = 0;
  turning_ = false;
  pressed_ = 0;
  balloon_ = false;
}

}  // namespace emap
