#include "Com/Layout/kelGuiLayoutBasic/live/LiveViewModel.h"

namespace live {

bool KeyLeavesFullScreen(bool fullScreen, ViewKey key, bool release) {
  return fullScreen && !release && key != ViewKey::kOther;
}

PagesMenu PagesMenuOf(int32_t layout, int32_t pageCount, int32_t page) {
  PagesMenu m;
  if (layout == 0 || pageCount <= 0) return m;
  m.pages = pageCount;
  m.checked = MenuPageShown(page, pageCount) ? page : -1;
  return m;
}

bool MenuPageShown(int32_t page, int32_t pageCount) { return page >= 0 && page < pageCount; }

AudioStep LiveViewModel::SoundStep(int32_t cell) const {
  const CellSound s = table_.Valid(cell) && soundOf_ ? soundOf_(cell) : CellSound{};
  const int32_t channel = AudibleChannel(s.state, s.channel);
  if (channel > 0) return {AudioStep::Kind::kSelect, channel};
  return {AudioStep::Kind::kRelease, 0};
}

LiveViewModel::Press LiveViewModel::LeftPress(int32_t cell) {
  Press p;
  pressed_ = cell;
  p.drag = cell > 0;
  if (cell > 0 && cell != focused_) {
    // The tree and the other windows select the camera the operator took.
    p.tell = true;
    p.tellDevice = table_.At(cell).device;
    p.tellWas = focused_ > 0 ? table_.At(focused_).device : -1;
  }
  focused_ = cell;
  // Heard at once when on; anything else waits for the release.
  const AudioStep sound = SoundStep(cell);
  if (sound.kind == AudioStep::Kind::kSelect) p.audio = sound;
  return p;
}

LiveViewModel::Release LiveViewModel::LeftRelease(int32_t target) {
  Release r;
  const int32_t dragged = pressed_;
  pressed_ = -1;
  // Let go outside every tile, or pressed outside them: nothing stays audible.
  if (dragged < 0 || target <= 0) {
    r.audio = {AudioStep::Kind::kRelease, 0};
  } else if (target == dragged) {
    r.audio = SoundStep(target);
  } else {
    r.swap = true;
    r.target = target;
    r.dragged = dragged;
  }
  return r;
}

AudioStep LiveViewModel::Swapped(int32_t target) {
  focused_ = target;
  // The focus cell's second stream is never the audible one.
  if (target == table_.FocusCell()) return {};
  return SoundStep(target);
}

LiveViewModel::DoubleClick LiveViewModel::DoubleClicked(int32_t cell) {
  DoubleClick d;
  if (cell <= 0) return d;
  const int32_t layout = table_.Layout();
  const int32_t page = table_.AlonePage(cell);
  if (page >= 0) {
    previousLayout_ = layout;
    d = {DoubleClick::Kind::kAlone, kLayoutSingle, page};
  } else if (layout == kLayoutSingle && previousLayout_ > kLayoutSingle) {
    d = {DoubleClick::Kind::kBack, previousLayout_, 0};
  }
  return d;
}

LiveViewModel::FocusCamera LiveViewModel::FocusCameraAsked(int32_t device) {
  FocusCamera f;
  if (device <= 0) return f;
  const int32_t cell = table_.FindCellByDevice(device);
  if (cell < 0) return f;
  if (table_.IsDeviceOnPage(device)) {
    if (cell == focused_) return f;
  } else if (focused_ >= 0) {
    // The camera heard so far is no longer on the screen.
    f.before = {AudioStep::Kind::kRelease, 0};
  }
  f.act = true;
  focused_ = cell;
  f.audio = SoundStep(cell);
  f.firmwareOf = device;
  return f;
}

LiveViewModel::Alone LiveViewModel::ShowAloneAsked(int32_t device) {
  Alone a;
  const int32_t cell = table_.FindCellByDevice(device);
  if (cell < 1) return a;
  a.act = true;
  a.page = cell - 1;
  if (table_.Layout() != kLayoutSingle) {
    previousLayout_ = table_.Layout();
    a.changeLayout = true;
  }
  focused_ = cell;
  return a;
}

int32_t LiveViewModel::TakeFocusToKeep() {
  if (focused_ < 0) return -1;
  // The hidden focus cell belongs to the 33-tile layout only: it is not carried to another.
  const int32_t keep = focused_ < table_.Count() ? focused_ : -1;
  focused_ = -1;
  return keep;
}

void LiveViewModel::RestoreFocus(int32_t kept) {
  if (kept > 0 && kept < table_.Count()) focused_ = kept;
}

}  // namespace live
